// SPDX-License-Identifier: MIT
// What the library writes to standard error: nothing, one line per failed C-API call (the
// default), or those lines and every frame. QELSDK_LOG=off|errors|frames chooses at start
// (QELSDK_TRACE=1 means frames); a program may choose here instead, e.g. a tool that prints the
// reasons itself sets Off.
#ifndef QELSDK_LOG_H
#define QELSDK_LOG_H

#include "qelsdk/Export.h"

namespace qelsdk {

enum class LogLevel { Off, Errors, Frames };

QELSDK_CORE_API void setLogLevel(LogLevel level);
QELSDK_CORE_API LogLevel logLevel();

} // namespace qelsdk

#endif
