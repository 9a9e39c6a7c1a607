// SPDX-License-Identifier: MIT
// dio-module-sim's options and standard-input commands, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleCommands.h"
#include "Options.h"

using zarvell::sim::InputMode;
using zarvell::sim::Options;
using zarvell::sim::parseOptions;

TEST(Options, DefaultsAndEveryOptionTakeEffect) {
    std::string error;
    const auto defaults = parseOptions({}, &error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->config.unit, 1);
    EXPECT_EQ(defaults->config.baud, 9600);
    EXPECT_EQ(defaults->config.parity, 'N');
    EXPECT_EQ(defaults->config.diChannels, 8);
    EXPECT_EQ(defaults->config.doChannels, 8);
    EXPECT_EQ(defaults->config.inputs, InputMode::Loopback);
    EXPECT_FALSE(defaults->config.pace);

    const auto o = parseOptions({"--unit",
                                 "247",
                                 "--baud=19200",
                                 "--parity",
                                 "E",
                                 "--data-bits",
                                 "8",
                                 "--stop-bits",
                                 "2",
                                 "--di",
                                 "32",
                                 "--do",
                                 "0",
                                 "--link",
                                 "/tmp/x",
                                 "--inputs",
                                 "fixed:0xFFFFFFFF",
                                 "--pace",
                                 "--quiet",
                                 "--trace"},
                                &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->config.unit, 247);
    EXPECT_EQ(o->config.baud, 19200);
    EXPECT_EQ(o->config.parity, 'E');
    EXPECT_EQ(o->config.dataBits, 8);
    EXPECT_EQ(o->config.stopBits, 2);
    EXPECT_EQ(o->config.diChannels, 32);
    EXPECT_EQ(o->config.doChannels, 0);
    EXPECT_EQ(o->config.linkPath, "/tmp/x");
    EXPECT_EQ(o->config.inputs, InputMode::Fixed);
    EXPECT_EQ(o->config.fixedInputs, 0xFFFFFFFFu);
    EXPECT_TRUE(o->config.pace && o->quiet && o->trace);

    const auto tcp = parseOptions({"--listen", "rtu+tcp://127.0.0.1:1502", "--pace"}, &error);
    ASSERT_TRUE(tcp) << error;
    EXPECT_EQ(tcp->config.listen, "rtu+tcp://127.0.0.1:1502");
    const auto profiled = parseOptions({"--profile", "packed-registers"}, &error);
    ASSERT_TRUE(profiled) << error;
    EXPECT_EQ(profiled->config.profile, "packed-registers");
    const auto shared = parseOptions({"--unit", "2,3,5"}, &error);
    ASSERT_TRUE(shared) << error;
    EXPECT_EQ(shared->config.unit, 2);
    EXPECT_EQ(shared->config.moreUnits, (std::vector<int>{3, 5}));
    const auto echo = parseOptions({"--echo"}, &error);
    ASSERT_TRUE(echo) << error;
    EXPECT_TRUE(echo->config.echo);
    // The line options are read as the other programs read them.
    const auto odd = parseOptions({"--parity", "o"}, &error);
    ASSERT_TRUE(odd) << error;
    EXPECT_EQ(odd->config.parity, 'O');
}

TEST(Options, BadOnesAreRefusedNamingWhatIsAllowed) {
    struct Row {
        std::vector<std::string> args;
        const char* said; // in the message
    };
    const Row rows[] = {
        {{"--unit", "0"}, "1 to 247"},
        {{"--unit", "248"}, "1 to 247"},
        {{"--unit", "1x"}, "1x"},
        {{"--unit", "2,248"}, "1 to 247"},
        {{"--unit"}, "--unit"},
        {{"--baud", "12345"}, "1200"},
        {{"--baud", "50"}, "921600"},
        {{"--baud", "-9600"}, "9600"},
        {{"--parity", "X"}, "E"},
        {{"--parity", "even"}, "O"},
        {{"--data-bits", "7"}, "8 data bits"},
        {{"--data-bits", "9"}, "wants 8, not \"9\""},
        {{"--stop-bits", "3"}, "2"},
        {{"--di", "33"}, "32"},
        {{"--do", "-1"}, "32"},
        {{"--inputs", "fixed:"}, "loopback or fixed:HEX"},
        {{"--inputs", "fixed:1G"}, "loopback or fixed:HEX"},
        {{"--inputs", "fixed:123456789"}, "loopback or fixed:HEX"},
        {{"--inputs", "wired"}, "loopback or fixed:HEX"},
        {{"--link", ""}, "path"},
        {{"--pace=1"}, "--pace takes no value"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"extra"}, "extra"},
        {{"--listen", "tcp://localhost:502"}, "numeric IPv4"},
        {{"--listen", "serial:/dev/ttyS0"}, "tcp://ADDR:PORT or rtu+tcp://ADDR:PORT"},
        {{"--listen", "tcp://127.0.0.1:0", "--link", "/tmp/x"}, "excludes"},
        {{"--echo", "--listen", "rtu+tcp://127.0.0.1:0"}, "excludes"},
        {{"--pace", "--listen", "tcp://127.0.0.1:0"}, "no line to pace"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        std::string error;
        EXPECT_FALSE(parseOptions(row.args, &error));
        EXPECT_NE(error.find(row.said), std::string::npos) << error;
    }
}

namespace {

struct CommandRun {
    std::string out, err;
    zarvell::sim::CommandResult result;
};

CommandRun Command(zarvell::sim::Simulator& sim, const std::string& line) {
    std::ostringstream out, err;
    const auto result = zarvell::sim::runCommand(line, sim, out, err);
    return {out.str(), err.str(), result};
}

} // namespace

TEST(Commands, DriveTheInputsShowTheStateClearAndQuitEachAnsweredInOneLine) {
    zarvell::sim::Config config;
    config.inputs = InputMode::Fixed;
    config.fixedInputs = 0x3;
    zarvell::sim::Simulator sim(config);

    EXPECT_EQ(Command(sim, "di 0xC").out, "di: inputs set to 0xc\n");
    EXPECT_EQ(Command(sim, "state").out,
              "di=0xc do=0x0 di_low=0x3 do_low=0x0 di_high=0xc do_high=0x0\n");
    EXPECT_EQ(Command(sim, "clear").out, "clear: the four latches are cleared\n");
    EXPECT_EQ(Command(sim, "state").out,
              "di=0xc do=0x0 di_low=0x0 do_low=0x0 di_high=0x0 do_high=0x0\n");
    EXPECT_EQ(Command(sim, "").result, zarvell::sim::CommandResult::Continue);
    EXPECT_EQ(Command(sim, "quit").result, zarvell::sim::CommandResult::Quit);
}

TEST(Commands, AreTakenInAnyCase) {
    zarvell::sim::Config config;
    config.inputs = InputMode::Fixed;
    zarvell::sim::Simulator sim(config);
    EXPECT_EQ(Command(sim, "DI 5").out, "di: inputs set to 0x5\n");
    EXPECT_EQ(Command(sim, "Di Ff").out, "di: inputs set to 0xff\n");
    EXPECT_EQ(Command(sim, "STATE").out.rfind("di=0xff ", 0), 0u);
    EXPECT_EQ(Command(sim, "Clear").err, "");
    EXPECT_EQ(Command(sim, "QUIT").result, zarvell::sim::CommandResult::Quit);
}

TEST(Commands, OnTheLoopbackRigInputsAreTheOutputsOrWhatDiHolds) {
    zarvell::sim::Simulator sim({});
    sim.setInputs(0); // nothing held: the outputs alone
    EXPECT_EQ(Command(sim, "di 5").out,
              "di: 0x5 held on by hand, inputs now 0x5 (outputs 0x0 OR 0x5)\n");
    EXPECT_EQ(sim.inputs(), 0x5u);
    EXPECT_EQ(sim.latch(true, false), 0x5u);
    EXPECT_EQ(Command(sim, "di 0").out,
              "di: 0x0 held on by hand, inputs now 0x0 (outputs 0x0 OR 0x0)\n");
    EXPECT_EQ(sim.inputs(), 0u);
    EXPECT_EQ(sim.latch(false, false), 0x5u) << "releasing them is a falling edge";
}

TEST(Commands, WhatCannotBeDoneIsSaidInOneLineAndTheInputsKept) {
    struct Row {
        const char* line;
        const char* said;
    };
    const Row rows[] = {
        {"di", "usage: di HEX"},
        {"DI", "usage: di HEX"},
        {"di 1 2", "usage: di HEX"},
        {"di zz", "'zz' is not a hexadecimal value; inputs kept at 0x3"},
        {"di 1FF", "0x1ff is wider than the 8 inputs (at most 0xff); inputs kept at 0x3"},
        {"di 100", "wider than the 8 inputs"},
        {"di 123456789", "not a hexadecimal value"},
        {"state now", "usage: state"},
        {"quit now", "usage: quit"},
        {"stat", "unknown command: stat (commands: di HEX, state, clear, quit)"},
        {"frobnicate", "unknown command"},
    };
    for (const InputMode mode : {InputMode::Fixed, InputMode::Loopback}) {
        zarvell::sim::Config config;
        config.inputs = mode;
        config.fixedInputs = 0x3;
        zarvell::sim::Simulator sim(config);
        sim.setInputs(0x3);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.line);
            const CommandRun run = Command(sim, row.line);
            EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.result, zarvell::sim::CommandResult::Continue);
        }
        EXPECT_EQ(sim.inputs(), 0x3u);
    }
}
