// SPDX-License-Identifier: MIT
#include "ConsoleCommands.h"

#include "qelsdk/TerminalText.h"
#include "profiles/BlockReads.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

#include "Options.h"

namespace diosim {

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

} // namespace

CommandResult runCommand(std::string_view line, Simulator& simulator, std::ostream& out,
                         std::ostream& err) {
    std::istringstream words{std::string(line)};
    std::string command;
    std::string argument;
    std::string extra;
    words >> command >> argument >> extra;
    command = lowercase(command);

    if (command.empty()) {
        return CommandResult::Continue;
    }
    const bool bare = argument.empty();
    if (command == "quit" || command == "state" || command == "clear") {
        if (!bare) {
            err << "usage: " << command << " (it takes no value)" << std::endl;
            return CommandResult::Continue;
        }
    }
    if (command == "quit") {
        return CommandResult::Quit;
    }
    if (command == "state") {
        out << "di=" << hex(simulator.inputs()) << " do=" << hex(simulator.outputs())
            << " di_low=" << hex(simulator.latch(false, false))
            << " do_low=" << hex(simulator.latch(false, true))
            << " di_high=" << hex(simulator.latch(true, false))
            << " do_high=" << hex(simulator.latch(true, true)) << std::endl;
    } else if (command == "clear") {
        simulator.clearLatches();
        out << "clear: the four latches are cleared" << std::endl;
    } else if (command == "di") {
        if (bare || !extra.empty()) {
            err << "usage: di HEX, e.g. di 5 for inputs 0 and 2"
                << (simulator.config().inputs == InputMode::Loopback
                        ? " (held on top of the outputs; di 0 releases them)"
                        : "")
                << std::endl;
        } else {
            setInputs(argument, simulator, out, err);
        }
    } else {
        err << "unknown command: " << qelsdk::terminalText(line) << " (" << kCommandHint << ")"
            << std::endl;
    }
    return CommandResult::Continue;
}

} // namespace diosim
