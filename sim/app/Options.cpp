// SPDX-License-Identifier: MIT
#include "Options.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <CLI/CLI.hpp>

#include <diosim/ListenAddress.h>
#include <protocol/BaudRates.h>
#include <protocol/FunctionCodes.h>
#include <profiles/Table.h>

namespace diosim {

namespace {

constexpr const char* kFixedPrefix = "fixed:";

std::vector<int> standardBauds() {
    std::vector<int> bauds;
    bauds.reserve(protocol::kStandardBauds.size());
    for (const auto& rate : protocol::kStandardBauds) {
        bauds.push_back(rate.baud);
    }
    return bauds;
}

const char* const kDescription =
    "A simulated DIO module: a Modbus RTU slave on a pseudo-terminal, or a server on TCP.\n"
    "Prints the terminal's path (or the address listened on) on one line when ready, then takes\n"
    "commands on standard input, one a line: di HEX, state, clear, quit.";

// Declares every option on app, each writing into o as it is parsed.
void declare(CLI::App& app, Options& o, std::string& inputs) {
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
    app.add_option("--baud", c.baud, "baud rate of its line")
        ->check(CLI::IsMember(standardBauds()));
    app.add_option_function<std::string>(
           "--parity", [&c](const std::string& v) { c.parity = v[0]; }, "parity")
        ->default_str("N")
        ->check(CLI::IsMember({"N", "E", "O"}));
    app.add_option("--data-bits", c.dataBits, "data bits")
        ->check(CLI::Validator(
            [](const std::string& v) -> std::string {
                return v == "8" ? "" : "Modbus RTU needs 8 data bits, not " + v;
            },
            "8"));
    app.add_option("--stop-bits", c.stopBits, "stop bits")->check(CLI::IsMember({1, 2}));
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
    std::string inputs = "loopback";
    declare(app, o, inputs);
    return app.help();
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
    CLI::App app(kDescription, "dio-module-sim");
    Options o;
    std::string inputs = "loopback";
    declare(app, o, inputs);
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
    applyInputs(inputs, o.config);
    return o;
}

} // namespace diosim
