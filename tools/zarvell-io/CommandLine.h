// SPDX-License-Identifier: MIT
// zarvell-io's command line: the commands, the options each takes, and the checks on their values.
#ifndef ZARVELL_IO_COMMAND_LINE_H
#define ZARVELL_IO_COMMAND_LINE_H

#include "ToolOptions.h"

#include <optional>
#include <string>

namespace zarvell::io {

struct ParsedCommandLine {
    std::optional<ToolOptions> options; // set when there is a command to carry out
    int exitStatus = 0;                 // otherwise: 0 with help, 2 with a usage error
    std::string help;                   // for standard output
    std::string error;                  // for standard error, without the program name
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

} // namespace zarvell::io

#endif
