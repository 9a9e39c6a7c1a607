// SPDX-License-Identifier: MIT
// zarvell-io as a script sees it: its output, its exit status and its reasons.
#include "SimulatorFixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace qelsdk::test {
namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    (void)std::remove(path.c_str());
    return text.str();
}

ToolRun runTool(const std::string& arguments) {
    const std::string stem = "/tmp/zarvell-io-test-" + std::to_string(getpid());
    const std::string command =
        std::string(ZARVELL_IO_PATH) + " " + arguments + " >" + stem + ".out 2>" + stem + ".err";
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(stem + ".out");
    run.err = slurp(stem + ".err");
    return run;
}

std::string hexLine(const char* name, std::uint32_t value) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "%s 0x%x\n", name, value);
    return line;
}

class ZarvellIo : public SimulatorTest {
protected:
    // No COM name may lead to a real port of the machine running the tests.
    void SetUp() override {
        for (int n = 1; n <= 9; ++n)
            setenv(("QELSDK_COM" + std::to_string(n)).c_str(), "/nonexistent/zarvell-io-test", 1);
    }
    std::string portArgs() const { return "--port " + sim_->devicePath() + " --baud 115200"; }
};

TEST_F(ZarvellIo, WritesThenReadsTheSixValues) {
    startModule();
    uart_Close(std::exchange(port_, -1)); // the tool needs the port to itself
    sim_->setInputs(0x0F);
    sim_->setInputs(0x09);

    const ToolRun write = runTool(portArgs() + " --do 8 write 1A5");
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(sim_->outputs(), 0xA5u);

    const ToolRun read = runTool(portArgs() + " --di 8 --do 8 read");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, hexLine("DI", 0x09) + hexLine("DO", 0xA5) +
                            hexLine("DI_LOW", sim_->latch(false, false) & 0xFF) +
                            hexLine("DO_LOW", sim_->latch(false, true) & 0xFF) +
                            hexLine("DI_HIGH", sim_->latch(true, false) & 0xFF) +
                            hexLine("DO_HIGH", sim_->latch(true, true) & 0xFF));
    EXPECT_EQ(read.err, "");

    const ToolRun json = runTool(portArgs() + " read --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"DI\": 9, \"DO\": 165, "), std::string::npos) << json.out;

    ASSERT_EQ(runTool(portArgs() + " clear").status, 0);
    EXPECT_EQ(sim_->latch(true, false), 0u);
}

TEST_F(ZarvellIo, FailsWithTheReasonAndItsExitStatus) {
    startModule();
    uart_Close(std::exchange(port_, -1));
    sim_->injectFault({zarvell::sim::Fault::NoReply, -1});

    struct Case {
        std::string arguments;
        int status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {portArgs() + " read", 1, "no response from unit 1 within"},
        {portArgs() + " --address 9 clear", 1, "no response from unit 9"},
        {"--port /dev/ttyQELSDK-none read", 1, "no such port: /dev/ttyQELSDK-none"},
        {portArgs() + " --baud 12345 read", 2, "unsupported rate \"12345\""},
        {portArgs() + " --address 0 read", 2, "--address"},
        {portArgs() + " --di 33 read", 2, "--di"},
        {portArgs() + " write", 2, "write wants"},
        {portArgs() + " frobnicate", 2, "unknown command"},
        {portArgs() + " --speed 9600 read", 2, "unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ZarvellIo, TraceShowsTheFrames) {
    startModule();
    uart_Close(std::exchange(port_, -1));
    const ToolRun run = runTool(portArgs() + " --di 8 --do 0 --trace read");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("TX 01 02 00 00 00 08 79 CC"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("RX 01 02 01"), std::string::npos) << run.err;
}

} // namespace
} // namespace qelsdk::test
