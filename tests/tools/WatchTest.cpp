// SPDX-License-Identifier: MIT
// watch against a simulated module: it reports changes as they happen, tells a failure once and
// recovers, and ends cleanly on a signal with the port closed.
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <QELSDK.h>

#include <csignal>
#include <gtest/gtest.h>

namespace zarvell::io::test {
namespace {

class Watch : public SimulatedLine {
protected:
    // Reads lines until one holds text and returns it; every line read is kept for the failure
    // message.
    std::optional<std::string> awaitLine(ToolProcess& tool, const std::string& text,
                                         bool fromErr = false) {
        for (;;) {
            auto line = fromErr ? tool.readErrLine() : tool.readOutLine();
            if (!line)
                return std::nullopt;
            seen_ += *line + "\n";
            if (line->find(text) != std::string::npos)
                return line;
        }
    }
    void expectStopsOn(ToolProcess& tool, int signal) {
        tool.signal(signal);
        const ToolResult end = tool.finish();
        EXPECT_EQ(end.status, 0) << end.err;
        // The port was closed: the library can lock it again.
        const std::string connection = sim_->devicePath() + "," + std::to_string(kLineBaud);
        const std::int32_t port = uart_Open(connection.c_str());
        EXPECT_GT(port, 0);
        uart_Close(port);
    }
    std::vector<std::string> watchArgs(bool json) const {
        std::vector<std::string> args = withLine({"watch", "--di", "8", "--do", "8"});
        args.insert(args.end(), {"--interval-ms", "10"});
        if (json)
            args.push_back("--json");
        return args;
    }

    std::string seen_;
};

TEST_F(Watch, NamesTheChannelsThatChanged) {
    startModule();
    sim_->setInputs(0x01);
    ToolProcess tool(watchArgs(false));
    ASSERT_TRUE(awaitLine(tool, " DI 0x1 DO 0x0 DI_LOW 0x0 DO_LOW 0x0 DI_HIGH 0x1 DO_HIGH 0x0"))
        << seen_;
    sim_->setInputs(0x04);
    // A latch says what it holds: channel 0 went low, channel 2 high. The latches may be read
    // in the round before or with the inputs' change, so the lines come in either order.
    std::vector<std::string> awaited = {" DI 0x4 (ch 0 off, ch 2 on)",
                                        " DI_LOW 0x1 (ch 0 latched low)",
                                        " DI_HIGH 0x5 (ch 2 latched high)"};
    while (!awaited.empty()) {
        const auto line = tool.readOutLine();
        ASSERT_TRUE(line) << seen_;
        seen_ += *line + "\n";
        std::erase_if(awaited, [&](const std::string& text) {
            return line->find(text) != std::string::npos;
        });
    }
    expectStopsOn(tool, SIGINT);
}

TEST_F(Watch, PrintsOneJsonObjectALine) {
    startModule();
    ToolProcess tool(watchArgs(true));
    const auto first = awaitLine(tool, "\"DI\": 0, \"DO\": 0, \"DI_LOW\": 0, \"DO_LOW\": 0, "
                                       "\"DI_HIGH\": 0, \"DO_HIGH\": 0}");
    ASSERT_TRUE(first) << seen_;
    EXPECT_TRUE(first->starts_with("{\"timestamp\": \"")) << *first;
    sim_->setInputs(0x80);
    ASSERT_TRUE(awaitLine(tool, "\"DI\": 128, \"DO\": 0, \"DI_LOW\": 0, \"DO_LOW\": 0, "
                                "\"DI_HIGH\": 128, \"DO_HIGH\": 0}"))
        << seen_;
    expectStopsOn(tool, SIGTERM);
}

TEST_F(Watch, TellsAFailureOnceAndGoesOnWhenTheModuleIsBack) {
    startModule();
    ToolProcess tool(watchArgs(false));
    ASSERT_TRUE(awaitLine(tool, " DI 0x0 DO 0x0")) << seen_;
    sim_->injectFault({zarvell::sim::Fault::NoReply, -1});
    ASSERT_TRUE(awaitLine(tool, "zarvell-io: no response from unit 1", true)) << seen_;
    // Several more rounds fail the same way while it is silent.
    const std::uint64_t asked = sim_->requestsReceived();
    ASSERT_TRUE(sim_->waitForRequests(asked + 3, 20'000));
    sim_->setInputs(0x02);
    sim_->injectFault({zarvell::sim::Fault::None, 0});
    // Back: the whole reading again, since anything may have changed meanwhile.
    ASSERT_TRUE(awaitLine(tool, " DI 0x2 DO 0x0 DI_LOW 0x0 DO_LOW 0x0 DI_HIGH 0x2")) << seen_;
    tool.signal(SIGINT);
    const ToolResult end = tool.finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "") << "the reason was told again";
}

} // namespace
} // namespace zarvell::io::test
