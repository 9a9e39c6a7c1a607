// SPDX-License-Identifier: MIT
// The frame trace on standard error, as a switch: on is LogLevel::Frames (see qelsdk/Log.h), off
// goes back to the error lines alone.
#ifndef QELSDK_TRACE_H
#define QELSDK_TRACE_H

#include "qelsdk/Export.h"

namespace qelsdk {

QELSDK_CORE_API void setTraceEnabled(bool enabled);
QELSDK_CORE_API bool traceEnabled();

} // namespace qelsdk

#endif
