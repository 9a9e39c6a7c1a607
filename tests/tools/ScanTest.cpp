// SPDX-License-Identifier: MIT
// scan against a simulated module among silent unit ids on a pseudo-terminal.
#include "CommandLine.h"
#include "ScanTiming.h"
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace zarvell::io::test {
namespace {

// The module thread may be slow to answer on a loaded machine; silent units cost this each.
constexpr const char* kThinkMs = "250";

class Scan : public SimulatedLine {};

TEST_F(Scan, FindsTheOneModuleAmongSilentUnits) {
    startModule(6);
    const ToolResult run =
        runTool({"scan", "--port", sim_->devicePath(), "--units", "5-7", "--bauds", "115200",
                 "--json", "--probe-ms", kThinkMs, "--trace"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"unit\": 6, \"baud\": 115200, \"parity\": \"N\", \"data_bits\": 8, "
                       "\"stop_bits\": 1}]\n");
    // One probe per unit, the read of one discrete input the scan's timing is worked out for.
    EXPECT_EQ(sim_->requestsReceived(), 1u);
    for (const char* probe : {"TX 05 02 00 00 00 01 ", "TX 06 02 00 00 00 01 ", "RX 06 02 01 00 "})
        EXPECT_NE(run.err.find(probe), std::string::npos) << run.err;
    // Standard error is no terminal here: a summary, but no progress bar.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

TEST_F(Scan, FindsTheModuleOnlyAtItsOwnRate) {
    startModule(3);
    const ToolResult run =
        runTool({"scan", "--port", sim_->devicePath(), "--units", "3,200", "--bauds",
                 "57600,115200", "--parity", "E", "--probe-ms", kThinkMs});
    ASSERT_EQ(run.status, 0) << run.err;
    // The simulator, like a module on a wire, understands only the rate it is set to.
    EXPECT_EQ(run.out, "unit 3 at 115200 baud 8E1\n");
}

TEST_F(Scan, FailsWhenNoModuleAnswers) {
    startModule(100);
    const ToolResult run = runTool(
        {"scan", "--port", sim_->devicePath(), "--units", "1-3", "--bauds", "115200", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[]\n");
    EXPECT_NE(run.err.find("no module answered"), std::string::npos) << run.err;
}

TEST_F(Scan, StopsAtAPortThatCannotBeOpened) {
    const ToolResult run = runTool({"scan", "--units", "1-3", "--bauds", "115200"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string("no such port: ") + kNoDevice), std::string::npos)
        << run.err;
}

// A find is a success: --first stops there, and so may Ctrl-C, with what was found.
TEST_F(Scan, StopsAfterAFindWithSuccess) {
    startModule(1);
    const std::vector<std::string> scan = {"scan",    "--port",  sim_->devicePath(),
                                           "--bauds", "115200",  "--probe-ms",
                                           kThinkMs,  "--units", "1-247"};
    std::vector<std::string> first = scan;
    first.emplace_back("--first");
    const ToolResult once = runTool(first);
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, "unit 1 at 115200 baud 8N1\n");
    EXPECT_EQ(sim_->requestsReceived(), 1u);

    // Without --first the other 246 units would take a minute: Ctrl-C after the find.
    ToolProcess tool(scan);
    EXPECT_EQ(tool.readOutLine(), "unit 1 at 115200 baud 8N1");
    tool.signal(SIGINT);
    const ToolResult stopped = tool.finish();
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("scan stopped at 115200 baud"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("1 module found"), std::string::npos) << stopped.err;
}

// Every unit at every standard rate, all silent: what the default scan can cost at most, from the
// line timing alone.
TEST(ScanPlan, TakesUnderThreeMinutesAtWorst) {
    const char* const argv[] = {"zarvell-io", "scan"};
    const ParsedCommandLine parsed = parseCommandLine(2, argv);
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ToolOptions& options = *parsed.options;
    EXPECT_EQ(options.scanUnits.size(), 247u);
    // The rates most modules ship with first, then every other standard rate from fast to slow.
    EXPECT_EQ(options.scanBauds, (std::vector<int>{9600, 19200, 115200, 921600, 460800, 230400,
                                                   57600, 38400, 4800, 2400, 1200}));
    const auto worst =
        worstScanTime(options.lineAt(options.line.baud), options.scanBauds,
                      options.scanUnits.size(), std::chrono::milliseconds(options.probeMarginMs));
    EXPECT_LT(worst, std::chrono::minutes(3));
}

} // namespace
} // namespace zarvell::io::test
