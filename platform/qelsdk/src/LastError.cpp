// SPDX-License-Identifier: MIT
// qel_LastError: the C view of this thread's failure record.
#include "qelsdk/Error.h"

#include <QELSDKError.h>

extern "C" const char* qel_LastError(void) {
    return qelsdk::lastError().message.c_str();
}
