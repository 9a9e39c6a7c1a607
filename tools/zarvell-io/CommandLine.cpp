// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "HexValue.h"
#include "ValueChecks.h"

#include "qelsdk/config/Profile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <sstream>
#include <string_view>

namespace zarvellio {

namespace {

// The options that describe the line and the module. They are accepted before the command (as
// command lines always had them) and after it, but only by the commands that use them.
enum LineOption : unsigned {
    kPort = 1u << 0,
    kBaud = 1u << 1,
    kParity = 1u << 2,
    kDataBits = 1u << 3,
    kStopBits = 1u << 4,
    kAddress = 1u << 5,
    kDi = 1u << 6,
    kDo = 1u << 7,
    kTrace = 1u << 8,
    kJson = 1u << 9,
    kProfile = 1u << 10,
};

struct LineOptionName {
    LineOption flag;
    const char* name;
};

constexpr std::array<LineOptionName, 11> kLineOptionNames{{
    {kPort, "--port"},
    {kBaud, "--baud"},
    {kParity, "--parity"},
    {kDataBits, "--data-bits"},
    {kStopBits, "--stop-bits"},
    {kAddress, "--address"},
    {kDi, "--di"},
    {kDo, "--do"},
    {kTrace, "--trace"},
    {kJson, "--json"},
    {kProfile, "--profile"},
}};

constexpr unsigned kCharacterFormat = kParity | kDataBits | kStopBits;
constexpr unsigned kModuleLine = kPort | kBaud | kCharacterFormat | kAddress | kTrace | kProfile;
// The options that describe the module go with every command that works one, whether or not the
// command needs them, so that one command line can be edited into the next.
constexpr unsigned kModule = kModuleLine | kDi | kDo;

struct CommandEntry {
    const char* name;
    Command command;
    unsigned takes;
    const char* summary;
};

constexpr std::array<CommandEntry, 6> kCommands{{
    {"read", Command::Read, kModule | kJson,
     "print DI, DO, DI_LOW, DO_LOW, DI_HIGH and DO_HIGH, one per line as 0x.."},
    {"clear", Command::Clear, kModule, "clear the module's high and low latches"},
    {"write", Command::Write, kModule,
     "set the outputs: bit i of HEX is DO channel i; bits above --do are not written"},
    {"scan", Command::Scan, kPort | kCharacterFormat | kTrace | kJson | kProfile,
     "find the modules on a line: every unit id at each baud rate, one short probe each"},
    {"watch", Command::Watch, kModule | kJson,
     "read the module at an interval and print each change, until Ctrl-C"},
    {"ports", Command::Ports, kJson,
     "list this machine's serial ports, what they are and which names lead to them"},
}};

// The scan's default order: the rates most modules ship with first, then fast to slow, so that
// the long slow rates come last.
constexpr std::array<int, 11> kDefaultScanBauds{9600,  19200, 115200, 921600, 460800, 230400,
                                                57600, 38400, 4800,   2400,   1200};

using Check = std::function<std::string(std::string_view)>;

CLI::Validator validator(const Check& check) {
    return CLI::Validator([check](std::string& text) { return check(text); }, "");
}

// Numbers are taken through a string so that only plain decimal is read (CLI11 would read 010
// as octal); the check has passed when the callback runs.
CLI::Option* addNumber(CLI::App& app, const char* name, int& into, const Check& check,
                       const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [&into](const std::string& text) { into = *parseDecimal(text); }, help)
        ->type_name("N")
        ->check(validator(check));
}

CLI::Option* addFlag(CLI::App& app, const char* name, bool& into, const std::string& help) {
    return app.add_flag(name, into, help)->disable_flag_override();
}

void addLineOptions(CLI::App& app, ToolOptions& options, unsigned which, const char* group) {
    const auto wanted = [which](LineOption flag) { return (which & flag) != 0; };
    if (wanted(kPort))
        app.add_option_function<std::string>(
               "--port", [&options](const std::string& text) { options.port = text; },
               "COM1: ... COM9: ($QELSDK_COMn, else /dev/ttyS0 ... /dev/ttyS8), a name under "
               "/dev (ttyUSB0) or an absolute path (default COM1:)")
            ->type_name("NAME")
            ->check(validator([](std::string_view text) {
                return text.empty() ? std::string("wants a port name") : std::string();
            }))
            ->group(group);
    if (wanted(kBaud))
        addNumber(app, "--baud", options.baud, checkBaud,
                  "one of " + standardBaudList() + " (default 9600)")
            ->group(group);
    if (wanted(kParity))
        app.add_option_function<std::string>(
               "--parity",
               [&options](const std::string& text) {
                   options.parity = static_cast<char>(std::toupper(text.front()));
                   options.parityNamed = true;
               },
               "N, E or O (default: the port file's, else N)")
            ->type_name("N|E|O")
            ->check(validator(checkParity))
            ->group(group);
    if (wanted(kDataBits))
        addNumber(app, "--data-bits", options.dataBits, checkDataBits, "8, as Modbus RTU needs")
            ->group(group);
    if (wanted(kStopBits))
        app.add_option_function<std::string>(
               "--stop-bits",
               [&options](const std::string& text) {
                   options.stopBits = *parseDecimal(text);
                   options.stopBitsNamed = true;
               },
               "1 or 2 (default: the port file's, else 1)")
            ->type_name("N")
            ->check(validator([](std::string_view text) { return checkRange(text, 1, 2); }))
            ->group(group);
    if (wanted(kAddress))
        addNumber(
            app, "--address", options.address,
            [](std::string_view text) { return checkRange(text, 1, 247); },
            "the module's unit id 1-247, as typed on the panel (default 1)")
            ->group(group);
    if (wanted(kDi))
        addNumber(
            app, "--di", options.totalDi,
            [](std::string_view text) { return checkRange(text, 0, 32); },
            "DI channel total, 0-32 (default 8)")
            ->group(group);
    if (wanted(kDo))
        addNumber(
            app, "--do", options.totalDo,
            [](std::string_view text) { return checkRange(text, 0, 32); },
            "DO channel total, 0-32 (default 8)")
            ->group(group);
    if (wanted(kProfile))
        app.add_option_function<std::string>(
               "--profile", [&options](const std::string& text) { options.profile = text; },
               "the module profile of every unit, by NAME or path (default: the port file's, "
               "else the built-in \"default\")")
            ->type_name("NAME|FILE")
            ->check(validator([](std::string_view text) {
                return qelsdk::config::isProfileName(text) || qelsdk::config::isProfilePath(text)
                           ? std::string()
                           : "wants a profile NAME (letters, digits, - and _) or a path to a "
                             ".toml file, not \"" +
                                 std::string(text) + "\"";
            }))
            ->group(group);
    if (wanted(kTrace))
        addFlag(app, "--trace", options.trace, "show every frame on standard error")->group(group);
    if (wanted(kJson))
        addFlag(app, "--json", options.json, "print JSON instead of text")->group(group);
}

std::string optionName(std::string_view word) {
    return std::string(word.substr(0, word.find('=')));
}

bool isKnownOption(const CLI::App& app, const std::string& name) {
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->get_option_no_throw(name) != nullptr)
            return true;
    return app.get_option_no_throw(name) != nullptr;
}

std::string commandList() {
    std::string list;
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        list += std::string(i == 0                      ? ""
                            : i + 1 == kCommands.size() ? " or "
                                                        : ", ") +
                kCommands[i].name;
    return list;
}

// Why the words CLI11 left over are not a usable command line, or "" when there are none.
std::string leftOverError(const CLI::App& app, const CLI::App* chosen, const CommandEntry* entry) {
    // CLI11 keeps the "--" it met among the words left over; what follows it is no option.
    bool afterMark = false;
    for (const std::string& word : app.remaining(false)) {
        if (word == "--" && !afterMark) {
            afterMark = true;
            continue;
        }
        if (!afterMark && word.starts_with("-"))
            return "unknown option " + optionName(word);
        if (chosen == nullptr)
            return "unknown command \"" + word + "\" (" + commandList() + ")";
        return "unexpected argument \"" + word + "\"";
    }
    if (chosen == nullptr)
        return {};
    afterMark = false;
    for (const std::string& word : chosen->remaining(false)) {
        if (word == "--" && !afterMark) {
            afterMark = true;
            continue;
        }
        if (!afterMark && word.starts_with("-")) {
            const std::string name = optionName(word);
            if (isKnownOption(app, name))
                return std::string(entry->name) + " does not take " + name;
            return "unknown option " + name;
        }
        if (entry->command == Command::Write)
            return "write takes one HEX value, not also \"" + word + "\"";
        return std::string(entry->name) + " takes no arguments, not \"" + word + "\"";
    }
    return {};
}

const char* const kFooter = R"(
Line options go before the command or after it; a command refuses those it does not use.
"zarvell-io COMMAND --help" shows a command's options. "--" ends the options (write -- -1).

exit status: 0 done, 1 the port or the module failed (reason on standard error), 2 usage error.)";

} // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    ToolOptions options;
    std::string hexText;
    bool hexGiven = false;
    std::string bauds;
    std::string units;

    CLI::App app("Works a DIO module on a serial line (Modbus RTU) through the Zarvell module I/O "
                 "library.",
                 "zarvell-io");
    app.allow_extras();
    app.require_subcommand(0, 1);
    app.footer(kFooter);
    addLineOptions(app, options, ~0u, "Line options");

    std::array<CLI::App*, kCommands.size()> subs{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const CommandEntry& entry = kCommands[i];
        CLI::App* sub = app.add_subcommand(entry.name, entry.summary);
        sub->allow_extras();
        addLineOptions(*sub, options, entry.takes, "Options");
        subs[i] = sub;
        switch (entry.command) {
        case Command::Write:
            sub->add_option_function<std::string>(
                   "HEX",
                   [&](const std::string& text) {
                       hexText = text;
                       hexGiven = true;
                   },
                   "the outputs in hexadecimal (0x optional; a leading - counts down from "
                   "0xFFFFFFFF as on the panel, so -1 is all on; write it after --)")
                ->check(validator([](std::string_view text) {
                    return parseHexValue(text)
                               ? std::string()
                               : "wants a hexadecimal value of at most 32 bits, not \"" +
                                     std::string(text) + "\"";
                }));
            break;
        case Command::Scan:
            sub->add_option("--bauds", bauds,
                            "the rates to try, e.g. 9600,19200 (default: all standard rates)")
                ->type_name("LIST")
                ->check(validator([](std::string_view text) {
                    std::string error;
                    return parseBaudList(text, &error) ? std::string() : error;
                }));
            sub->add_option("--units", units, "the unit ids to try, e.g. 1-10,20 (default 1-247)")
                ->type_name("RANGE")
                ->check(validator([](std::string_view text) {
                    std::string error;
                    return parseUnitRanges(text, &error) ? std::string() : error;
                }));
            addNumber(
                *sub, "--probe-ms", options.probeMarginMs,
                [](std::string_view text) { return checkRange(text, 0, 10000); },
                "time a module may think before it answers, on top of the wire time (default " +
                    std::to_string(options.probeMarginMs) + ")");
            addFlag(*sub, "--first", options.scanFirst, "stop at the first module found");
            break;
        case Command::Watch:
            addNumber(
                *sub, "--interval-ms", options.intervalMs,
                [](std::string_view text) { return checkRange(text, 10, 3'600'000); },
                "time from one read to the next, 10-3600000 (default 200)");
            break;
        default:
            break;
        }
    }

    ParsedCommandLine result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::ostringstream out;
        std::ostringstream err;
        app.exit(e, out, err);
        result.help = out.str();
        return result;
    } catch (const CLI::ParseError& e) {
        result.exitStatus = 2;
        result.error = e.what();
        return result;
    }

    const CommandEntry* entry = nullptr;
    const CLI::App* chosen = nullptr;
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        if (subs[i]->parsed()) {
            entry = &kCommands[i];
            chosen = subs[i];
        }
    result.error = leftOverError(app, chosen, entry);
    if (result.error.empty() && entry == nullptr)
        result.error = "no command (" + commandList() + ")";
    if (result.error.empty())
        for (const LineOptionName& option : kLineOptionNames)
            if ((entry->takes & option.flag) == 0 && app.count(option.name) > 0) {
                result.error = std::string(entry->name) + " does not take " + option.name;
                break;
            }
    if (result.error.empty() && entry->command == Command::Write && !hexGiven)
        result.error = "write wants a HEX value (a negative one after --: write -- -1)";
    if (!result.error.empty()) {
        result.exitStatus = 2;
        return result;
    }

    options.command = entry->command;
    if (entry->command == Command::Write)
        options.writeValue = *parseHexValue(hexText);
    if (entry->command == Command::Scan) {
        std::string unused;
        options.scanBauds =
            bauds.empty() ? std::vector<int>(kDefaultScanBauds.begin(), kDefaultScanBauds.end())
                          : *parseBaudList(bauds, &unused);
        options.scanUnits = *parseUnitRanges(units.empty() ? "1-247" : units, &unused);
    }
    result.options = options;
    return result;
}

} // namespace zarvellio
