#include "LinkFailure.h"

#include <cerrno>
#include <string>

namespace qelsdk::detail {

bool linkFailure(const Where& where, int error, const char* during) {
    const std::string text = systemErrorText(error);
    const bool gone = error == EIO || error == ECONNRESET || error == EPIPE || error == ENXIO ||
                      error == ENODEV || error == EBADF || error == ENOTCONN;
    const std::string reason =
        std::string(gone ? "the line went away " : "I/O error ") + during + " (" + text + ")";
    return failWith(where, gone ? ErrorCode::DeviceLost : ErrorCode::IoError, reason,
                    std::string(where.device) + ": " + reason + ", unit " +
                        std::to_string(where.unit));
}

} // namespace qelsdk::detail
