// SPDX-License-Identifier: MIT
// The one line a failed C-API call leaves on standard error (unless the log level is Off):
// "qelsdk: DEVICE unit N: reason", from this thread's last error.
#ifndef QELSDK_LOG_LINE_H
#define QELSDK_LOG_LINE_H

namespace qelsdk::detail {

void logFailedCall();

} // namespace qelsdk::detail

#endif
