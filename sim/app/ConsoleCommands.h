// SPDX-License-Identifier: MIT
// The commands dio-module-sim takes on its console, one per line and in any case, so that a person
// or a script can drive the simulated module: di HEX, state, clear, quit. Each is answered with one
// line: what was done on out, why nothing was done on err.
#ifndef DIOSIM_CONSOLE_COMMANDS_H
#define DIOSIM_CONSOLE_COMMANDS_H

#include <ostream>
#include <string_view>

#include <diosim/Simulator.h>

namespace zarvell::sim {

enum class CommandResult { Continue, Quit };

// The line to show when the console is a person's terminal.
inline constexpr std::string_view kCommandHint = "commands: di HEX, state, clear, quit";

CommandResult runCommand(std::string_view line, Simulator& simulator, std::ostream& out,
                         std::ostream& err);

} // namespace zarvell::sim

#endif
