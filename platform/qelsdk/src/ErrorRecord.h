// SPDX-License-Identifier: MIT
// Failures inside the library are values (Outcome, Status); the per-thread record that
// lastError() reads is set only where a call leaves the library: the C functions and the public
// C++ entry points.
#ifndef QELSDK_ERROR_RECORD_H
#define QELSDK_ERROR_RECORD_H

#include "qelsdk/Error.h"
#include "profiles/Result.h"

#include <string>
#include <string_view>

namespace qelsdk::detail {

// A value, or why there is none.
template <class T> using Outcome = qelsdk::Result<T, Error>;
// Done, or why not.
using Status = qelsdk::Result<void, Error>;

// The device and unit an exchange talks to, for its reasons.
struct Where {
    std::string_view device;
    int unit = 0;
};

// A failure whose message is its reason.
Error failure(ErrorCode code, std::string message, int exceptionCode = 0);
// The same for a failure of a device as a whole (the message names it already).
Error failureOn(ErrorCode code, std::string_view device, std::string message);
// A failed exchange: the message is head + " from unit N" + tail + " on DEVICE", the reason
// head + tail ("no response" + " within 118 ms").
Error failureAt(const Where& where, ErrorCode code, std::string_view head,
                std::string_view tail = {}, int exceptionCode = 0);
// The general form: reason without device and unit, message with them.
Error failureWith(const Where& where, ErrorCode code, std::string reason, std::string message);

// At the edges: records error for lastError() and returns false, so that a public entry point
// reads `return fail(...)`.
bool record(Error error);
bool fail(ErrorCode code, std::string message, int exceptionCode = 0);
void clearError();
// Records the outcome of a core call: nothing on success (the caller clears once it is done),
// the failure otherwise. True when it succeeded.
template <class T> bool recorded(const qelsdk::Result<T, Error>& outcome) {
    return outcome.ok() || record(outcome.failure());
}

// The text of an errno value; thread-safe, unlike strerror.
std::string systemErrorText(int error);

} // namespace qelsdk::detail

#endif
