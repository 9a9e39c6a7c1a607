// SPDX-License-Identifier: MIT
#include "ConsoleCommands.h"

#include "profiles/TerminalText.h"
#include "profiles/BlockReads.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

#include "Options.h"

namespace zarvell::sim {

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::uint32_t inputMask(const Simulator& simulator) {
    return qelsdk::config::channelMask(std::max(simulator.config().diChannels, 0));
}

void setInputs(const std::string& argument, Simulator& simulator, std::ostream& out,
               std::ostream& err) {
    const std::string kept = "; inputs kept at " + hex(simulator.inputs());
    const auto bits = parseHex32(argument);
    if (!bits) {
        err << "di: '" << qelsdk::terminalText(argument) << "' is not a hexadecimal value" << kept
            << std::endl;
        return;
    }
    const std::uint32_t mask = inputMask(simulator);
    if ((*bits & ~mask) != 0) {
        err << "di: " << hex(*bits) << " is wider than the " << simulator.config().diChannels
            << " inputs (at most " << hex(mask) << ")" << kept << std::endl;
        return;
    }
    simulator.setInputs(*bits);
    if (simulator.config().inputs == InputMode::Fixed) {
        out << "di: inputs set to " << hex(*bits) << std::endl;
    } else {
        out << "di: " << hex(*bits) << " held on by hand, inputs now " << hex(simulator.inputs())
            << " (outputs " << hex(simulator.outputs()) << " OR " << hex(*bits) << ")" << std::endl;
    }
}

// A console line: its command, in lower case, and what follows it.
struct Words {
    std::string command;
    std::string argument;
    std::string extra;
};

Words split(std::string_view line) {
    std::istringstream in{std::string(line)};
    Words words;
    in >> words.command >> words.argument >> words.extra;
    words.command = lowercase(words.command);
    return words;
}

CommandResult di(const Words& words, Simulator& simulator, std::ostream& out, std::ostream& err) {
    if (words.argument.empty() || !words.extra.empty()) {
        err << "usage: di HEX, e.g. di 5 for inputs 0 and 2"
            << (simulator.config().inputs == InputMode::Loopback
                    ? " (held on top of the outputs; di 0 releases them)"
                    : "")
            << std::endl;
    } else {
        setInputs(words.argument, simulator, out, err);
    }
    return CommandResult::Continue;
}

CommandResult state(const Words&, Simulator& simulator, std::ostream& out, std::ostream&) {
    out << "di=" << hex(simulator.inputs()) << " do=" << hex(simulator.outputs())
        << " di_low=" << hex(simulator.latch(false, false))
        << " do_low=" << hex(simulator.latch(false, true))
        << " di_high=" << hex(simulator.latch(true, false))
        << " do_high=" << hex(simulator.latch(true, true)) << std::endl;
    return CommandResult::Continue;
}

CommandResult clear(const Words&, Simulator& simulator, std::ostream& out, std::ostream&) {
    simulator.clearLatches();
    out << "clear: the four latches are cleared" << std::endl;
    return CommandResult::Continue;
}

CommandResult quit(const Words&, Simulator&, std::ostream&, std::ostream&) {
    return CommandResult::Quit;
}

struct Command {
    std::string_view name;
    bool takesValue;
    CommandResult (*run)(const Words&, Simulator&, std::ostream& out, std::ostream& err);
};

constexpr std::array<Command, 4> kCommands{{
    {"di", true, di},
    {"state", false, state},
    {"clear", false, clear},
    {"quit", false, quit},
}};

} // namespace

CommandResult runCommand(std::string_view line, Simulator& simulator, std::ostream& out,
                         std::ostream& err) {
    const Words words = split(line);
    if (words.command.empty()) {
        return CommandResult::Continue;
    }
    const auto* command =
        std::find_if(kCommands.begin(), kCommands.end(),
                     [&words](const Command& c) { return c.name == words.command; });
    if (command == kCommands.end()) {
        err << "unknown command: " << qelsdk::terminalText(line) << " (" << kCommandHint << ")"
            << std::endl;
        return CommandResult::Continue;
    }
    if (!command->takesValue && !words.argument.empty()) {
        err << "usage: " << command->name << " (it takes no value)" << std::endl;
        return CommandResult::Continue;
    }
    return command->run(words, simulator, out, err);
}

} // namespace zarvell::sim
