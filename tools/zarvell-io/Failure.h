// How zarvell-io reports a failure of the library: the reason on standard error, and the status.
#ifndef ZARVELL_IO_FAILURE_H
#define ZARVELL_IO_FAILURE_H

namespace zarvellio {

// Prints qelsdk::lastError() and returns 2 for what the user typed wrong, else 1.
int reportLibraryFailure();

} // namespace zarvellio

#endif
