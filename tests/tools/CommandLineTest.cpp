// SPDX-License-Identifier: MIT
// zarvell-io's command line: what it refuses (exit 2, with a message that says what is allowed),
// and the forms that must reach the module as typed.
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

namespace zarvell::io::test {
namespace {

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class CommandLineRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CommandLineRefusal, ExitsTwoWithTheReasonAndTouchesNoPort) {
    const ToolResult run = runTool(GetParam().args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Nothing was opened: the port names lead nowhere, and that would have been the reason.
    EXPECT_EQ(run.err.find("no such port"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Tool, CommandLineRefusal,
    ::testing::Values(
        Refusal{"NoCommand", {}, "no command (read, clear, write, scan, watch or ports)"},
        Refusal{"UnknownCommand", {"frobnicate"}, "unknown command \"frobnicate\""},
        Refusal{"UnknownOption", {"--speed", "9600", "read"}, "unknown option --speed"},
        Refusal{"NonStandardBaud",
                {"read", "--baud", "12345"},
                "unsupported rate \"12345\"; the standard rates are 1200, 2400, 4800, 9600, "
                "19200, 38400, 57600, 115200, 230400, 460800, 921600"},
        Refusal{"BaudWithASign", {"--baud", "+9600", "read"}, "unsupported rate \"+9600\""},
        Refusal{"SevenDataBits", {"--data-bits", "7", "read"}, "Modbus RTU needs 8 data bits"},
        Refusal{"Parity", {"clear", "--parity", "M"}, "wants N, E or O, not \"M\""},
        Refusal{"StopBits", {"--stop-bits", "3", "read"}, "wants a number 1-2, not \"3\""},
        Refusal{"UnitZero", {"--address", "0", "read"}, "wants a number 1-247, not \"0\""},
        Refusal{"HexAddress", {"--address", "0x10", "read"}, "not \"0x10\""},
        Refusal{"TooManyChannels", {"read", "--di", "33"}, "--di: wants a number 0-32"},
        Refusal{"WriteWithoutValue", {"write"}, "write wants a HEX value"},
        Refusal{"WriteTwoValues", {"write", "1", "2"}, "write takes one HEX value, not also \"2\""},
        Refusal{"WriteTrailingText", {"write", "12zz"}, "not \"12zz\""},
        Refusal{"WriteOver32Bits", {"write", "1FFFFFFFF"}, "at most 32 bits"},
        Refusal{"NegativeWithoutMark", {"write", "--", "--1"}, "not \"--1\""},
        Refusal{"ArgumentToRead", {"read", "clear"}, "read takes no arguments, not \"clear\""},
        Refusal{"OptionAfterCommand", {"ports", "--baud", "9600"}, "ports does not take --baud"},
        Refusal{
            "OptionBeforeCommand", {"--address", "3", "ports"}, "ports does not take --address"},
        Refusal{"BaudOnPorts", {"--baud", "9600", "ports"}, "ports does not take --baud"},
        Refusal{"AddressOnScan", {"scan", "--address", "3"}, "scan does not take --address"},
        Refusal{"OneBaudOnScan", {"scan", "--baud", "9600"}, "scan does not take --baud"},
        Refusal{"JsonOnWrite", {"--json", "write", "5"}, "write does not take --json"},
        Refusal{"ScanBaudList", {"scan", "--bauds", "9600,14400"}, "unsupported rate \"14400\""},
        Refusal{"ScanBaudTwice", {"scan", "--bauds", "9600,9600"}, "9600 is listed twice"},
        Refusal{"ScanUnits", {"scan", "--units", "5-2"}, "not \"5-2\""},
        Refusal{"ScanUnit248", {"scan", "--units", "1-248"}, "not \"1-248\""},
        Refusal{"WatchInterval", {"watch", "--interval-ms", "5"}, "wants a number 10-3600000"},
        Refusal{"ProfileName", {"read", "--profile", "two words"}, "wants a profile NAME"},
        Refusal{
            "ProfileOnPorts", {"--profile", "default", "ports"}, "ports does not take --profile"}),
    [](const auto& param) { return std::string(param.param.name); });

class CommandLineToModule : public SimulatedLine {};

// What was typed reaches the module unchanged: a negative value after "--" as the panel scans it,
// options before the command as old scripts have them, decimal that is not read as octal.
TEST_F(CommandLineToModule, WritesWhatWasTyped) {
    startModule(10);
    struct Case {
        std::vector<std::string> args;
        std::uint32_t outputs;
    };
    const std::vector<Case> cases = {
        {{"--address", "010", "--do", "8", "write", "A5"}, 0xA5},
        {{"--address", "10", "--do", "32", "write", "--", "-1"}, 0xFFFFFFFF},
        {{"--address", "10", "--do", "32", "write", "--", "-0x10"}, 0xFFFFFFF0},
        {{"--address", "10", "write", "--do", "8", "0X3c"}, 0xFFFFFF3C}, // 8 of 32 written
    };
    for (const Case& c : cases) {
        const ToolResult run = runTool(withLine(c.args));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sim_->outputs(), c.outputs);
    }
}

// A technician edits one command line into the next: the module's options go with every command
// that works the module, needed or not.
TEST_F(CommandLineToModule, TheModulesOptionsGoWithEveryModuleCommand) {
    startModule(10);
    const std::vector<std::string> module = {"--address", "10", "--di",      "16",
                                             "--do",      "8",  "--profile", "default"};
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"read"}, {"clear"}, {"write", "5"}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), module.begin(), module.end());
        const ToolResult run = runTool(withLine(args));
        EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    }
    EXPECT_EQ(sim_->outputs(), 0x5u);
    const ToolResult watch = runTool({"watch", "--help"});
    for (const char* option : {"--address", "--di", "--do", "--profile"})
        EXPECT_NE(watch.out.find(option), std::string::npos) << option;
}

TEST(CommandLineHelp, EachCommandListsItsOwnOptions) {
    const ToolResult scan = runTool({"scan", "--help"});
    EXPECT_EQ(scan.status, 0);
    EXPECT_NE(scan.out.find("--bauds"), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("--address"), std::string::npos) << scan.out;
    const ToolResult top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"read", "clear", "write", "scan", "watch", "ports"})
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
}

} // namespace
} // namespace zarvell::io::test
