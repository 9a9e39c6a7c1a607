// SPDX-License-Identifier: MIT
#include "Options.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <CLI/CLI.hpp>

#include <cli/LineOptions.h>
#include <diosim/ListenAddress.h>
#include <protocol/FunctionCodes.h>
#include <profiles/Table.h>

namespace zarvell::sim {

namespace {

constexpr const char* kFixedPrefix = "fixed:";

const char* const kDescription =
    "A simulated DIO module: a Modbus RTU slave on a pseudo-terminal, or a server on TCP.\n"
    "Prints the terminal's path (or the address listened on) on one line when ready, then takes\n"
    "commands on standard input, one a line: di HEX, state, clear, quit.";

// Declares every option on app, each writing into o, or line, as it is parsed.
void declare(CLI::App& app, Options& o, cli::LineOptions& line, std::string& inputs) {
    Config& c = o.config;
    app.option_defaults()->always_capture_default();
    app.add_option_function<std::vector<int>>(
           "--unit",
           [&c](const std::vector<int>& units) {
               c.unit = units.front();
               c.moreUnits.assign(units.begin() + 1, units.end());
           },
           "unit id it answers, or several (2,3,5): units on one line, each with its own state; "
           "others get silence")
        ->default_str("1")
        ->type_name("ID[,ID...]")
        ->delimiter(',')
        ->check(CLI::Range(protocol::kMinUnit, protocol::kMaxUnit));
    cli::addLineOptions(app, line, cli::kAllLineOptions, app.option_defaults()->get_group());
    // The simulator reads no port file: its defaults are the plain ones.
    app.get_option("--parity")->description("N, E or O (default N)");
    app.get_option("--stop-bits")->description("1 or 2 (default 1)");
    app.add_option("--di", c.diChannels, "DI channels")
        ->check(CLI::Range(0, qelsdk::config::kMaxChannels));
    app.add_option("--do", c.doChannels, "DO channels")
        ->check(CLI::Range(0, qelsdk::config::kMaxChannels));
    app.add_option("--inputs", inputs,
                   "loopback: DI follow DO (plus what 'di' sets), as on a rig whose outputs are "
                   "wired to its inputs; fixed:HEX: DI are HEX until 'di' changes them")
        ->type_name("loopback|fixed:HEX")
        ->check(CLI::Validator(
            [](const std::string& v) -> std::string {
                if (v == "loopback" || (v.rfind(kFixedPrefix, 0) == 0 &&
                                        parseHex32(v.substr(std::string(kFixedPrefix).size())))) {
                    return "";
                }
                return "must be loopback or fixed:HEX (up to 8 hexadecimal digits), not '" + v +
                       "'";
            },
            ""));
    auto* link =
        app.add_option("--link", c.linkPath,
                       "make PATH a symlink to the terminal (removed on exit)")
            ->type_name("PATH")
            ->check(CLI::Validator(
                [](const std::string& v) -> std::string { return v.empty() ? "needs a path" : ""; },
                ""));
    const auto* pace = app.add_flag("--pace", c.pace, "take as long as the configured line would")
                           ->disable_flag_override();
    auto* echo = app.add_flag("--echo", c.echo,
                              "every byte the client sends comes back to it, as on a two-wire "
                              "RS-485 adapter")
                     ->disable_flag_override();
    auto* listen = app.add_option("--listen", c.listen,
                                  "serve over TCP instead of a pseudo-terminal, one client at a "
                                  "time: tcp://ADDR:PORT speaks Modbus TCP, rtu+tcp://ADDR:PORT "
                                  "RTU frames; ADDR numeric (e.g. 127.0.0.1), PORT 0 picks one")
                       ->type_name("URL")
                       ->check(CLI::Validator(
                           [](const std::string& v) -> std::string {
                               std::string why;
                               return parseListenAddress(v, &why) ? "" : why;
                           },
                           ""));
    listen->excludes(link)->excludes(echo);
    // Pacing is the wire time of RTU frames; Modbus TCP has none.
    app.callback([&c, pace] {
        if (pace->count() > 0 && c.listen.rfind("tcp://", 0) == 0) {
            throw CLI::ValidationError("--pace", "Modbus TCP (tcp://) has no line to pace");
        }
    });
    app.add_option(
           "--profile", c.profile,
           "serve this module profile's map: a NAME (looked for in ~/.config/qelsdk/profiles, "
           "the installed profiles, $QELSDK_PROFILE_DIR) or a path to a .toml file; "
           "default: the built-in map")
        ->type_name("NAME|FILE");
    app.add_flag("--quiet", o.quiet, "no messages but errors")->disable_flag_override();
    app.add_flag("--trace", o.trace, "frames in hex on standard error")->disable_flag_override();
    app.set_help_flag("--help", "this text");
}

void applyLine(const cli::LineOptions& line, Config& c) {
    if (line.baudGiven) {
        c.baud = line.baud;
    }
    if (line.parityGiven) {
        c.parity = line.parity;
    }
    if (line.dataBitsGiven) {
        c.dataBits = line.dataBits;
    }
    if (line.stopBitsGiven) {
        c.stopBits = line.stopBits;
    }
}

void applyInputs(const std::string& inputs, Config& c) {
    if (inputs.rfind(kFixedPrefix, 0) == 0) {
        c.inputs = InputMode::Fixed;
        c.fixedInputs = *parseHex32(inputs.substr(std::string(kFixedPrefix).size()));
    } else {
        c.inputs = InputMode::Loopback;
    }
}

} // namespace

std::optional<std::uint32_t> parseHex32(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

std::string usage(const std::string& program) {
    CLI::App app(kDescription, program);
    Options o;
    cli::LineOptions line;
    std::string inputs = "loopback";
    declare(app, o, line, inputs);
    return app.help();
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
    CLI::App app(kDescription, "dio-module-sim");
    Options o;
    cli::LineOptions line;
    std::string inputs = "loopback";
    declare(app, o, line, inputs);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return o;
    } catch (const CLI::ParseError& e) {
        if (error) {
            *error = e.what();
            // CLI11 says "pace was given a disallowed flag override" for --pace=1.
            const std::string override = " was given a disallowed flag override";
            if (const auto at = error->find(override); at != std::string::npos) {
                *error = "--" + error->substr(0, at) + " takes no value";
            }
        }
        return std::nullopt;
    }
    applyLine(line, o.config);
    applyInputs(inputs, o.config);
    return o;
}

} // namespace zarvell::sim
