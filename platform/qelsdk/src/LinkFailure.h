// SPDX-License-Identifier: MIT
// Saying that the transport itself failed during an exchange: the device went away (a USB
// adapter unplugged, a gateway that closed the connection) or another I/O error.
#ifndef QELSDK_LINK_FAILURE_H
#define QELSDK_LINK_FAILURE_H

#include "ErrorRecord.h"
#include "Transport.h"

#include <cstdint>
#include <span>

namespace qelsdk::detail {

// during: "while sending", "while waiting for the reply".
Error linkFailure(const Where& where, int error, const char* during);

// Writes a whole request frame by the deadline; the failure when the device fails or the time
// runs out first.
Status sendFrame(Transport& transport, const Where& where, std::span<const std::uint8_t> frame,
                 Clock::time_point deadline);

} // namespace qelsdk::detail

#endif
