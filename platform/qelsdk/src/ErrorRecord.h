// SPDX-License-Identifier: MIT
// Setting the per-thread failure record from inside the library.
#ifndef QELSDK_ERROR_RECORD_H
#define QELSDK_ERROR_RECORD_H

#include "qelsdk/Error.h"

#include <string>
#include <string_view>

namespace qelsdk::detail {

// The device and unit an exchange talks to, for its reasons.
struct Where {
    std::string_view device;
    int unit = 0;
};

// Records the reason and returns false, so that failure paths read `return fail(...)`.
bool fail(ErrorCode code, std::string message, int exceptionCode = 0);
// A failed exchange: the message is head + " from unit N" + tail + " on DEVICE", the reason
// head + tail ("no response" + " within 118 ms").
bool failAt(const Where& where, ErrorCode code, std::string_view head, std::string_view tail = {},
            int exceptionCode = 0);
// The general form: reason without device and unit, message with them.
bool failWith(const Where& where, ErrorCode code, std::string reason, std::string message);
void clearError();

// The text of an errno value; thread-safe, unlike strerror.
std::string systemErrorText(int error);

} // namespace qelsdk::detail

#endif
