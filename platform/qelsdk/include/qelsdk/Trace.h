// The frame trace on standard error: off unless QELSDK_TRACE=1 is in the environment or a program
// turns it on here (zarvell-io --trace does).
#ifndef QELSDK_TRACE_H
#define QELSDK_TRACE_H

#include "qelsdk/Export.h"

namespace qelsdk {

QELSDK_CORE_API void setTraceEnabled(bool enabled);
QELSDK_CORE_API bool traceEnabled();

} // namespace qelsdk

#endif
