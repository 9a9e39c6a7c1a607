// Recording that the transport itself failed during an exchange: the device went away (a USB
// adapter unplugged, a gateway that closed the connection) or another I/O error.
#ifndef QELSDK_LINK_FAILURE_H
#define QELSDK_LINK_FAILURE_H

#include "ErrorRecord.h"

namespace qelsdk::detail {

// Returns false. during: "while sending", "while waiting for the reply".
bool linkFailure(const Where& where, int error, const char* during);

} // namespace qelsdk::detail

#endif
