// SPDX-License-Identifier: MIT
#include "LinkFailure.h"

#include <cerrno>
#include <string>

namespace qelsdk::detail {

Error linkFailure(const Where& where, int error, const char* during) {
    const std::string text = systemErrorText(error);
    // These codes mean that the descriptor or its peer no longer works, reported as DeviceLost;
    // other codes become IoError.
    const bool gone = error == EIO || error == ECONNRESET || error == EPIPE || error == ENXIO ||
                      error == ENODEV || error == EBADF || error == ENOTCONN;
    const std::string reason =
        std::string(gone ? "the line went away " : "I/O error ") + during + " (" + text + ")";
    // The short reason stands alone, while the longer message adds device and unit around the same
    // text.
    return failureWith(where, gone ? ErrorCode::DeviceLost : ErrorCode::IoError, reason,
                       std::string(where.device) + ": " + reason + ", unit " +
                           std::to_string(where.unit));
}

Status sendFrame(Transport& transport, const Where& where, std::span<const std::uint8_t> frame,
                 Clock::time_point deadline) {
    const IoResult wrote = transport.write(frame, deadline);
    // The error is tested before the count, so a device that fails halfway through is not reported
    // as a timeout.
    if (wrote.failed())
        return linkFailure(where, wrote.error, "while sending");
    // A short count without an error means that the deadline came before the whole frame was
    // written.
    if (wrote.bytes < frame.size())
        return failureWith(where, ErrorCode::IoError, "request not sent in time",
                           "request to unit " + std::to_string(where.unit) + " on " +
                               std::string(where.device) + " not sent in time");
    return {};
}

} // namespace qelsdk::detail
