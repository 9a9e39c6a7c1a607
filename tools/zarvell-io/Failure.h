// SPDX-License-Identifier: MIT
// How zarvell-io reports a failure of the library: the reason on standard error, and the status.
#ifndef ZARVELL_IO_FAILURE_H
#define ZARVELL_IO_FAILURE_H

#include <string>

namespace zarvell::io {

// Prints qelsdk::lastError() and returns 2 for what the user typed wrong, else 1.
int reportLibraryFailure();
// Prints the reason and returns 1.
int reportFailure(const std::string& reason);

} // namespace zarvell::io

#endif
