// SPDX-License-Identifier: MIT
// read, clear and write: one exchange each with the module.
#ifndef ZARVELL_IO_READ_CLEAR_WRITE_H
#define ZARVELL_IO_READ_CLEAR_WRITE_H

#include "ToolOptions.h"

namespace zarvell::io {

// The exit status: 0 done, 1 port or module failure, 2 usage error.
int runModuleCommand(const ToolOptions& options);

} // namespace zarvell::io

#endif
