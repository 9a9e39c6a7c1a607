// SPDX-License-Identifier: MIT
#include "ErrorRecord.h"

#include <posixio/ErrnoText.h>
#include <utility>

namespace qelsdk {

namespace {
thread_local Error tlsError;
}

const Error& lastError() {
    return tlsError;
}

const char* errorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::None:
        return "none";
    case ErrorCode::InvalidConnectionString:
        return "invalid connection string";
    case ErrorCode::NoSuchPort:
        return "no such port";
    case ErrorCode::PermissionDenied:
        return "permission denied";
    case ErrorCode::PortBusy:
        return "port busy";
    case ErrorCode::NotSerialPort:
        return "not a serial port";
    case ErrorCode::UnsupportedBaud:
        return "unsupported baud";
    case ErrorCode::PortSetupFailed:
        return "port setup failed";
    case ErrorCode::InvalidHandle:
        return "invalid handle";
    case ErrorCode::InvalidArgument:
        return "invalid argument";
    case ErrorCode::NoResponse:
        return "no response";
    case ErrorCode::Noise:
        return "noise";
    case ErrorCode::TruncatedReply:
        return "truncated reply";
    case ErrorCode::CrcError:
        return "CRC error";
    case ErrorCode::OtherUnit:
        return "reply from another unit";
    case ErrorCode::Exception:
        return "exception";
    case ErrorCode::BadReply:
        return "bad reply";
    case ErrorCode::TrailingBytes:
        return "trailing bytes";
    case ErrorCode::DeviceLost:
        return "device lost";
    case ErrorCode::IoError:
        return "I/O error";
    case ErrorCode::PortFileError:
        return "port file error";
    case ErrorCode::NotInProfile:
        return "not in the module's profile";
    case ErrorCode::ProfileError:
        return "profile error";
    }
    return "unknown";
}

std::string exceptionName(int code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    case 6:
        return "server device busy";
    case 10:
        return "gateway path unavailable";
    case 11:
        return "gateway target device failed to respond";
    default:
        return "exception " + std::to_string(code);
    }
}

namespace detail {

Error failure(ErrorCode code, std::string message, int exceptionCode) {
    Error error;
    error.code = code;
    error.reason = message;
    error.message = std::move(message);
    error.exceptionCode = exceptionCode;
    return error;
}

Error failureOn(ErrorCode code, std::string_view device, std::string message) {
    Error error = failure(code, std::move(message));
    error.device = std::string(device);
    return error;
}

Error failureAt(const Where& where, ErrorCode code, std::string_view head, std::string_view tail,
                int exceptionCode) {
    Error error;
    error.code = code;
    error.device = std::string(where.device);
    error.unit = where.unit;
    error.exceptionCode = exceptionCode;
    error.reason = std::string(head) + std::string(tail);
    error.message = std::string(head) + " from unit " + std::to_string(where.unit) +
                    std::string(tail) + " on " + std::string(where.device);
    return error;
}

Error failureWith(const Where& where, ErrorCode code, std::string reason, std::string message) {
    Error error;
    error.code = code;
    error.device = std::string(where.device);
    error.unit = where.unit;
    error.reason = std::move(reason);
    error.message = std::move(message);
    return error;
}

bool record(Error error) {
    tlsError = std::move(error);
    return false;
}

bool fail(ErrorCode code, std::string message, int exceptionCode) {
    return record(failure(code, std::move(message), exceptionCode));
}

void clearError() {
    tlsError = Error{};
}

std::string systemErrorText(int error) {
    return posixio::errnoText(error);
}

} // namespace detail
} // namespace qelsdk
