// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "cli/LineOptions.h"

#include <modulevalues/HexValue.h>
#include "ValueChecks.h"

#include "profiles/Profile.h"
#include "profiles/Table.h"

#include <protocol/BaudRates.h>
#include <protocol/FunctionCodes.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <sstream>
#include <string_view>

namespace zarvell::io {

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

// The scan's default order: every standard rate, those most modules ship with first, then fast to
// slow, so that the long slow rates come last.
constexpr std::array<int, 3> kUsualBauds{9600, 19200, 115200};

constexpr auto defaultScanBauds() {
    std::array<int, protocol::kStandardBauds.size()> bauds{};
    std::size_t next = 0;
    for (const int baud : kUsualBauds)
        bauds.at(next++) = baud;
    for (auto rate = protocol::kStandardBauds.rbegin(); rate != protocol::kStandardBauds.rend();
         ++rate)
        if (std::find(kUsualBauds.begin(), kUsualBauds.end(), rate->baud) == kUsualBauds.end())
            bauds.at(next++) = rate->baud;
    return bauds;
}
constexpr auto kDefaultScanBauds = defaultScanBauds();
static_assert(std::all_of(kUsualBauds.begin(), kUsualBauds.end(), protocol::isStandardBaud));

// Turns an option's text into its value, or says why it cannot (nullopt, *why set).
template <typename T>
using Reader = std::function<std::optional<T>(std::string_view, std::string*)>;

// An option whose text is read once, as CLI11 checks each value given (before it counts them, so
// that a bad value is what is reported even when the option is given twice): store gets the
// value, and a text the reader refuses is a usage error naming the option.
template <typename T, typename Store>
CLI::Option* addRead(CLI::App& app, const std::string& name, Reader<T> read, Store store,
                     const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [](const std::string&) {}, help)
        ->check(CLI::Validator(
            [read = std::move(read), store = std::move(store)](std::string& text) {
                std::string why;
                auto value = read(text, &why);
                if (value)
                    store(std::move(*value));
                return why;
            },
            ""));
}

// Numbers are read as plain decimal only (CLI11 would read 010 as octal).
CLI::Option* addNumber(CLI::App& app, const char* name, int& into, Reader<int> read,
                       const std::string& help) {
    return addRead<int>(
               app, name, std::move(read), [&into](int value) { into = value; }, help)
        ->type_name("N");
}

std::string unitRange() {
    return rangeText(protocol::kMinUnit, protocol::kMaxUnit);
}

std::string channelRange() {
    return rangeText(0, qelsdk::config::kMaxChannels);
}

Reader<int> inRange(int low, int high) {
    return [low, high](std::string_view text, std::string* why) {
        return readInRange(text, low, high, why);
    };
}

CLI::Option* addFlag(CLI::App& app, const char* name, bool& into, const std::string& help) {
    return app.add_flag(name, into, help)->disable_flag_override();
}

std::optional<std::string> readPortName(std::string_view text, std::string* why) {
    if (text.empty()) {
        *why = "wants a port name";
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> readProfile(std::string_view text, std::string* why) {
    if (qelsdk::config::isProfileName(text) || qelsdk::config::isProfilePath(text))
        return std::string(text);
    *why = "wants a profile NAME (letters, digits, - and _) or a path to a .toml file, not \"" +
           std::string(text) + "\"";
    return std::nullopt;
}

void addLineOptions(CLI::App& app, ToolOptions& options, unsigned which, const char* group) {
    const auto wanted = [which](LineOption flag) { return (which & flag) != 0; };
    if (wanted(kPort))
        addRead<std::string>(
            app, "--port", readPortName,
            [&options](std::string text) { options.port = std::move(text); },
            "COM1: ... COM9: ($QELSDK_COMn, else /dev/ttyS0 ... /dev/ttyS8), a name under "
            "/dev (ttyUSB0) or an absolute path (default COM1:)")
            ->type_name("NAME")
            ->group(group);
    const auto lineOption = [&wanted](LineOption flag, cli::LineOption option) {
        return wanted(flag) ? static_cast<unsigned>(option) : 0u;
    };
    cli::addLineOptions(app, options.line,
                        lineOption(kBaud, cli::kBaud) | lineOption(kParity, cli::kParity) |
                            lineOption(kDataBits, cli::kDataBits) |
                            lineOption(kStopBits, cli::kStopBits),
                        group);
    if (wanted(kAddress))
        addNumber(app, "--address", options.address,
                  inRange(protocol::kMinUnit, protocol::kMaxUnit),
                  "the module's unit id " + unitRange() + ", as typed on the panel (default 1)")
            ->group(group);
    if (wanted(kDi))
        addNumber(app, "--di", options.totalDi, inRange(0, qelsdk::config::kMaxChannels),
                  "DI channel total, " + channelRange() + " (default 8)")
            ->group(group);
    if (wanted(kDo))
        addNumber(app, "--do", options.totalDo, inRange(0, qelsdk::config::kMaxChannels),
                  "DO channel total, " + channelRange() + " (default 8)")
            ->group(group);
    if (wanted(kProfile))
        addRead<std::string>(
            app, "--profile", readProfile,
            [&options](std::string text) { options.profile = std::move(text); },
            "the module profile of every unit, by NAME or path (default: the port file's, "
            "else the built-in \"default\")")
            ->type_name("NAME|FILE")
            ->group(group);
    if (wanted(kTrace))
        addFlag(app, "--trace", options.trace, "show every frame on standard error")->group(group);
    if (wanted(kJson))
        addFlag(app, "--json", options.json, "print JSON instead of text")->group(group);
}

// What a command has beyond the line options: its own options and arguments, and what it still
// lacks once the command line is parsed ("" when nothing).
void noOwnOptions(CLI::App&, ToolOptions&) {}
std::string lacksNothing(const CLI::App&) {
    return {};
}

void addWriteOptions(CLI::App& sub, ToolOptions& options) {
    addRead<std::uint32_t>(
        sub, "HEX",
        [](std::string_view text, std::string* why) {
            auto value = modulevalues::parseHexValue(text);
            if (!value)
                *why = "wants a hexadecimal value of at most 32 bits, not \"" + std::string(text) +
                       "\"";
            return value;
        },
        [&options](std::uint32_t value) { options.writeValue = value; },
        "the outputs in hexadecimal (0x optional; a leading - counts down from 0xFFFFFFFF as on "
        "the panel, so -1 is all on; write it after --)");
}

std::string writeLacks(const CLI::App& sub) {
    return sub.count("HEX") == 0 ? "write wants a HEX value (a negative one after --: write -- -1)"
                                 : "";
}

void addScanOptions(CLI::App& sub, ToolOptions& options) {
    options.scanBauds.assign(kDefaultScanBauds.begin(), kDefaultScanBauds.end());
    std::string unused;
    options.scanUnits = *parseUnitRanges(unitRange(), &unused);
    addRead<std::vector<int>>(
        sub, "--bauds", parseBaudList,
        [&options](std::vector<int> bauds) { options.scanBauds = std::move(bauds); },
        "the rates to try, e.g. 9600,19200 (default: all standard rates)")
        ->type_name("LIST");
    addRead<std::vector<int>>(
        sub, "--units", parseUnitRanges,
        [&options](std::vector<int> units) { options.scanUnits = std::move(units); },
        "the unit ids to try, e.g. 1-10,20 (default " + unitRange() + ")")
        ->type_name("RANGE");
    addNumber(sub, "--probe-ms", options.probeMarginMs, inRange(0, 10000),
              "time a module may think before it answers, on top of the wire time (default " +
                  std::to_string(options.probeMarginMs) + ")");
    addFlag(sub, "--first", options.scanFirst, "stop at the first module found");
    addFlag(sub, "--progress", options.scanProgress,
            "with --json: one JSON line each for the progress and each module found, before the "
            "list");
}

void addWatchOptions(CLI::App& sub, ToolOptions& options) {
    addNumber(sub, "--interval-ms", options.intervalMs, inRange(10, 3'600'000),
              "time from one read to the next, 10-3600000 (default 200)");
}

struct CommandEntry {
    const char* name;
    Command command;
    unsigned takes;
    const char* summary;
    void (*addOwnOptions)(CLI::App& sub, ToolOptions& options);
    std::string (*lacks)(const CLI::App& sub);
};

constexpr std::array<CommandEntry, 6> kCommands{{
    {"read", Command::Read, kModule | kJson,
     "print DI, DO, DI_LOW, DO_LOW, DI_HIGH and DO_HIGH, one per line as 0x..", noOwnOptions,
     lacksNothing},
    {"clear", Command::Clear, kModule, "clear the module's high and low latches", noOwnOptions,
     lacksNothing},
    {"write", Command::Write, kModule,
     "set the outputs: bit i of HEX is DO channel i; bits above --do are not written",
     addWriteOptions, writeLacks},
    {"scan", Command::Scan, kPort | kCharacterFormat | kTrace | kJson | kProfile,
     "find the modules on a line: every unit id at each baud rate, one short probe each",
     addScanOptions, lacksNothing},
    {"watch", Command::Watch, kModule | kJson,
     "read the module at an interval and print each change, until Ctrl-C", addWatchOptions,
     lacksNothing},
    {"ports", Command::Ports, kJson,
     "list this machine's serial ports, what they are and which names lead to them", noOwnOptions,
     lacksNothing},
}};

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
        entry.addOwnOptions(*sub, options);
        subs[i] = sub;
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
    if (result.error.empty())
        result.error = entry->lacks(*chosen);
    if (result.error.empty() && options.scanProgress && !options.json)
        result.error = "--progress goes with --json (the terminal shows a progress bar itself)";
    if (!result.error.empty()) {
        result.exitStatus = 2;
        return result;
    }

    options.command = entry->command;
    result.options = options;
    return result;
}

} // namespace zarvell::io
