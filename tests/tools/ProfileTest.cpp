// SPDX-License-Identifier: MIT
// The module's profile: --profile for every unit, or the port file's for the port, reaches the
// module; a profile that cannot be read fails before the port is touched.
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvell::io::test {
namespace {

class Profiles : public SimulatedLine {};

TEST_F(Profiles, ProfileOptionReachesTheModule) {
    startModule(1, "packed-registers");
    const auto profile = std::vector<std::string>{"--profile", "packed-registers"};
    std::vector<std::string> write = withLine({"--do", "32", "write", "12345678"});
    write.insert(write.begin(), profile.begin(), profile.end());
    const ToolResult wrote = runTool(write);
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(sim_->outputs(), 0x12345678u);

    sim_->setInputs(0xCAFE0001);
    std::vector<std::string> read = withLine({"read", "--di", "32", "--do", "32", "--json"});
    read.insert(read.end(), profile.begin(), profile.end());
    const ToolResult got = runTool(read);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.out.starts_with("{\"DI\": 3405643777, \"DO\": 305419896, ")) << got.out;

    // The built-in map asks for tables this module does not have.
    const ToolResult plain = runTool(withLine({"read"}));
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("exception"), std::string::npos) << plain.err;
}

TEST_F(Profiles, ReadLeavesOutWhatTheModuleDoesNotHave) {
    startModule(1, "no-latches");
    sim_->setInputs(0x81);
    const ToolResult text = runTool(withLine({"read", "--profile", "no-latches"}));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "DI 0x81\nDO 0x0\n");
    const ToolResult json = runTool(withLine({"read", "--profile", "no-latches", "--json"}));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "{\"DI\": 129, \"DO\": 0, \"DI_LOW\": null, \"DO_LOW\": null, "
                        "\"DI_HIGH\": null, \"DO_HIGH\": null}\n");
}

TEST_F(Profiles, PortFileProfileReachesTheModule) {
    startModule(1, "packed-registers");
    const std::string portFile = (std::filesystem::temp_directory_path() /
                                  ("zarvell-io-ports-" + std::to_string(getpid()) + ".toml"))
                                     .string();
    std::ofstream(portFile) << "[COM3]\nprofile = \"packed-registers\"\n";
    const ToolResult run =
        runTool({"--port", "COM3:", "--baud", std::to_string(kLineBaud), "write", "A5"},
                {{"QELSDK_COM3", sim_->devicePath()}, {"QELSDK_CONFIG", portFile}});
    std::filesystem::remove(portFile);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sim_->outputs(), 0xA5u);
}

TEST_F(Profiles, MissingProfileFailsBeforeAnyTraffic) {
    startModule();
    // watch, which retries a port it cannot open, must end here rather than retry for ever.
    for (const char* command : {"read", "watch"}) {
        SCOPED_TRACE(command);
        const ToolResult run = runTool(withLine({command, "--profile", "nowhere-to-be-found"}));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("nowhere-to-be-found"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(sim_->requestsReceived(), 0u);
}

} // namespace
} // namespace zarvell::io::test
