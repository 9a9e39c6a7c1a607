// SPDX-License-Identifier: MIT
// watch: read the module at an interval and print what changed, until Ctrl-C or SIGTERM.
#ifndef ZARVELL_IO_WATCH_H
#define ZARVELL_IO_WATCH_H

#include "ToolOptions.h"

namespace zarvell::io {

// 0 when stopped by a signal; 1 when the output is gone or a profile cannot be read, 2 for a
// port name that cannot work.
int runWatch(const ToolOptions& options);

} // namespace zarvell::io

#endif
