#include "Commands.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "Options.h"

namespace diosim {

namespace {

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

} // namespace

CommandResult runCommand(std::string_view line, Simulator& simulator, std::ostream& out,
                         std::ostream& err) {
    std::istringstream words{std::string(line)};
    std::string command;
    std::string argument;
    std::string extra;
    words >> command >> argument >> extra;
    const bool noArgument = argument.empty();

    if (command.empty()) {
        return CommandResult::Continue;
    }
    if (command == "quit" && noArgument) {
        return CommandResult::Quit;
    }
    if (command == "state" && noArgument) {
        out << "di=" << hex(simulator.inputs()) << " do=" << hex(simulator.outputs())
            << " di_low=" << hex(simulator.latch(false, false))
            << " do_low=" << hex(simulator.latch(false, true))
            << " di_high=" << hex(simulator.latch(true, false))
            << " do_high=" << hex(simulator.latch(true, true)) << std::endl;
        return CommandResult::Continue;
    }
    if (command == "clear" && noArgument) {
        simulator.clearLatches();
        return CommandResult::Continue;
    }
    if (command == "di" && !noArgument && extra.empty()) {
        if (simulator.config().inputs != InputMode::Fixed) {
            err << "di refused: the inputs follow the outputs (--inputs loopback)" << std::endl;
            return CommandResult::Continue;
        }
        const auto bits = parseHex32(argument);
        if (!bits) {
            err << "di: '" << argument << "' is not a hexadecimal value" << std::endl;
            return CommandResult::Continue;
        }
        simulator.setInputs(*bits);
        return CommandResult::Continue;
    }
    err << "unknown command: " << line << " (di HEX, state, clear, quit)" << std::endl;
    return CommandResult::Continue;
}

} // namespace diosim
