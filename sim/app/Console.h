// SPDX-License-Identifier: MIT
// dio-module-sim's console: commands read from standard input, one per line, until quit, a stop
// signal or (only for a stop) the end of input.
//
// When standard input is the controlling terminal, the simulator reads it only while it is in the
// terminal's foreground process group: started with '&' it keeps serving the module and leaves the
// terminal to the shell, and takes commands once brought to the foreground (fg). Any other input (a
// pipe, a FIFO, a file) is read at once.
#ifndef DIOSIM_CONSOLE_H
#define DIOSIM_CONSOLE_H

#include <diosim/Simulator.h>
#include <service/Signals.h>

namespace zarvell::sim {

// Returns when told to quit or when the watch takes a stop; a SIGCONT it takes has the
// foreground looked at again.
void serveConsole(Simulator& simulator, service::SignalWatch& signals);

// True when standard input is a terminal a person types at (the hint is shown then).
bool consoleIsTerminal();

// True when reading standard input now neither stops the process nor fails for being in the
// background.
bool consoleReadable();

} // namespace zarvell::sim

#endif
