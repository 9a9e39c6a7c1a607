// SPDX-License-Identifier: MIT
// --baud, --parity, --data-bits and --stop-bits: what each program makes of them, and that what
// was given wins over the port file while what was not comes from it.
#include "CommandLine.h"
#include "GatewayOptions.h"
#include "PseudoTerminal.h"
#include "TempPortFile.h"

#include "cli/LineOptions.h"
#include "qelsdk/Error.h"
#include "qelsdk/SerialPort.h"
#include "qelsdk/Session.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qelsdk::test::PseudoTerminal;
using qelsdk::test::TempPortFile;

// The options taken before a command and after it land in the same place.
TEST(LineOptions, EachValueAndWhetherItWasGiven) {
    struct Case {
        std::vector<std::string> args; // the last one after "run", a subcommand
        protocol::LineSettings line;
        bool baud, parity, dataBits, stopBits; // given
    };
    const Case cases[] = {
        {{}, {9600, 'N', 8, 1}, false, false, false, false},
        {{"--parity", "e"}, {9600, 'E', 8, 1}, false, true, false, false},
        {{"--baud", "19200", "run", "--stop-bits", "2"},
         {19200, 'N', 8, 2},
         true,
         false,
         false,
         true},
        {{"run", "--data-bits", "8", "--parity", "O"}, {9600, 'O', 8, 1}, false, true, true, false},
        // Given as the default is still given: it must win over the port file.
        {{"--parity", "N", "--stop-bits", "1"}, {9600, 'N', 8, 1}, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        CLI::App app;
        cli::LineOptions options;
        cli::addLineOptions(app, options);
        cli::addLineOptions(*app.add_subcommand("run"), options);
        std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
        ASSERT_NO_THROW(app.parse(reversed));
        EXPECT_EQ(options.baud, c.line.baud);
        EXPECT_EQ(options.parity, c.line.parity);
        EXPECT_EQ(options.dataBits, c.line.dataBits);
        EXPECT_EQ(options.stopBits, c.line.stopBits);
        EXPECT_EQ(options.baudGiven, c.baud);
        EXPECT_EQ(options.parityGiven, c.parity);
        EXPECT_EQ(options.dataBitsGiven, c.dataBits);
        EXPECT_EQ(options.stopBitsGiven, c.stopBits);
    }
}

// The line a program asks the library for, from its command line with the line options added.
using LineFromArgs =
    std::function<std::optional<qelsdk::LineSettings>(const std::vector<std::string>&)>;

std::optional<qelsdk::LineSettings> zarvellIoLine(const std::vector<std::string>& options) {
    std::vector<std::string> words{"zarvell-io", "read", "--port", "LINE"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<const char*> argv(words.size());
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](const std::string& word) { return word.c_str(); });
    const auto parsed = zarvell::io::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (!parsed.options)
        return std::nullopt;
    return parsed.options->lineAt(parsed.options->line.baud);
}

std::optional<qelsdk::LineSettings> gatewayLine(const std::vector<std::string>& options,
                                                const std::string& port = "LINE") {
    std::vector<std::string> args{"--port", port, "--listen", "tcp://127.0.0.1:0"};
    args.insert(args.end(), options.begin(), options.end());
    const auto parsed = zarvell::gateway::parseGatewayOptions(args);
    if (!parsed.options)
        return std::nullopt;
    return parsed.options->line;
}

struct Program {
    const char* name;
    LineFromArgs lineFrom;
};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

class LineOptionsOnTheLine : public ::testing::TestWithParam<Program> {};

// The port file says 8O2; the line opens with what the command line gave and the file's rest.
// (A pseudo-terminal keeps the stop bits and the parity check, not the parity; the port says
// what the library set.)
TEST_P(LineOptionsOnTheLine, WhatWasGivenWinsOverThePortFile) {
    struct Case {
        std::vector<std::string> options;
        char parity;
        int stopBits;
    };
    const Case cases[] = {
        {{}, 'O', 2},
        {{"--parity", "E"}, 'E', 2},
        {{"--stop-bits", "1"}, 'O', 1},
        {{"--parity", "N", "--stop-bits", "1", "--baud", "19200"}, 'N', 1},
    };
    PseudoTerminal pty;
    const TempPortFile file("[LINE]\ndevice = \"" + pty.path() +
                            "\"\nparity = \"O\"\nstop-bits = 2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const auto line = GetParam().lineFrom(c.options);
        ASSERT_TRUE(line);
        const auto session = qelsdk::Session::open(*line);
        ASSERT_NE(session, nullptr) << qelsdk::lastError().message;
        ASSERT_NE(session->port(), nullptr);
        EXPECT_EQ(session->port()->line().parity, c.parity);
        EXPECT_EQ(session->port()->line().stopBits, c.stopBits);
        EXPECT_EQ((pty.settings().c_cflag & CSTOPB) != 0, c.stopBits == 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LineOptionsOnTheLine,
                         ::testing::Values(Program{"zarvell_io", zarvellIoLine},
                                           Program{"gateway",
                                                   [](const std::vector<std::string>& options) {
                                                       return gatewayLine(options);
                                                   }}),
                         [](const auto& param) { return std::string(param.param.name); });

// A unit started as zarvell-gateway@$(systemd-escape --path /dev/serial/by-id/...) hands the
// gateway the path without its leading slash; a plain instance is a name as ever.
TEST(GatewayPort, TheInstanceFormsOfAUnitNameTheirPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
         "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", "ttyUSB0"},
        {"PRESS7", "PRESS7"},
        {"/dev/ttymxc1", "/dev/ttymxc1"},
        {"serial/by-id/x", "serial/by-id/x"},
    };
    for (const auto& [given, port] : cases) {
        const auto line = gatewayLine({}, given);
        ASSERT_TRUE(line) << given;
        EXPECT_EQ(line->port, port);
    }
}

} // namespace
