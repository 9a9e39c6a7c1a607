// SPDX-License-Identifier: MIT
// What the library writes to standard error: nothing, one line per failed C-API call (the
// default), or those lines and every frame. QELSDK_LOG=off|errors|frames chooses at start
// (QELSDK_TRACE=1 means frames); a program may choose here instead, e.g. a tool that prints the
// reasons itself sets Off.
#ifndef QELSDK_ERROR_LOG_H
#define QELSDK_ERROR_LOG_H

#include "qelsdk/Export.h"

#include <functional>
#include <string_view>

namespace qelsdk {

enum class LogLevel { Off, Errors, Frames };

QELSDK_CORE_API void setLogLevel(LogLevel level);
QELSDK_CORE_API LogLevel logLevel();

// A program with a log of its own (the daemons, whose standard error may be a pipe nobody reads)
// takes the library's lines there instead: each line as the library words it, unescaped, without
// its newline, on the thread that failed. An empty function gives them back to standard error.
QELSDK_CORE_API void setLogSink(std::function<void(std::string_view)> sink);

} // namespace qelsdk

#endif
