// SPDX-License-Identifier: MIT
// scan: which unit ids answer at which baud rate, for a line whose modules are not known.
#ifndef ZARVELL_IO_BUS_SCAN_H
#define ZARVELL_IO_BUS_SCAN_H

#include "ToolOptions.h"

namespace zarvell::io {

// 0 when a module answered, 1 when none did or the port failed or the scan was stopped.
int runScan(const ToolOptions& options);

} // namespace zarvell::io

#endif
