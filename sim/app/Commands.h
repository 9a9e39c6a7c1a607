// The commands dio-module-sim takes on standard input, one per line, so that a script can drive
// the simulated module: di HEX, state, clear, quit.
#ifndef DIOSIM_COMMANDS_H
#define DIOSIM_COMMANDS_H

#include <ostream>
#include <string_view>

#include <diosim/Simulator.h>

namespace diosim {

enum class CommandResult { Continue, Quit };

CommandResult runCommand(std::string_view line, Simulator& simulator, std::ostream& out,
                         std::ostream& err);

} // namespace diosim

#endif
