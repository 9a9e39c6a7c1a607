// Setting the per-thread failure record from inside the library.
#ifndef QELSDK_ERROR_RECORD_H
#define QELSDK_ERROR_RECORD_H

#include "qelsdk/Error.h"

#include <string>

namespace qelsdk::detail {

// Records the reason and returns false, so that failure paths read `return fail(...)`.
bool fail(ErrorCode code, std::string message, int exceptionCode = 0);
void clearError();

} // namespace qelsdk::detail

#endif
