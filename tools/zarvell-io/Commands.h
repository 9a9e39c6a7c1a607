// Carrying out one zarvell-io command on an open module.
#ifndef ZARVELL_IO_COMMANDS_H
#define ZARVELL_IO_COMMANDS_H

#include "ToolOptions.h"

namespace zarvellio {

// The exit status: 0 done, 1 port or module failure, 2 usage error.
int runCommand(const ToolOptions& options);

} // namespace zarvellio

#endif
