// SPDX-License-Identifier: MIT
// Why the last call of QELSDK.h failed, for programs that show or log the reason themselves.
#ifndef QELSDKERROR_H
#define QELSDKERROR_H

#include "QELSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

// The reason for the last failed call of this thread, a sentence naming the device and the unit
// where known ("no response from unit 1 within 126 ms on /dev/ttyUSB0"); "" when the thread's
// last call succeeded or it made none. Never NULL. The text belongs to the library and stays
// valid until this thread calls into it again.
QELSDK_API const char* qel_LastError(void);

#ifdef __cplusplus
}
#endif

#endif
