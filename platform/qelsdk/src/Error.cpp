// SPDX-License-Identifier: MIT
#include "ErrorRecord.h"

#include <system_error>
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
    default:
        return "exception " + std::to_string(code);
    }
}

namespace detail {

bool fail(ErrorCode code, std::string message, int exceptionCode) {
    tlsError = Error{};
    tlsError.code = code;
    tlsError.reason = message;
    tlsError.message = std::move(message);
    tlsError.exceptionCode = exceptionCode;
    return false;
}

bool failAt(const Where& where, ErrorCode code, std::string_view head, std::string_view tail,
            int exceptionCode) {
    tlsError = Error{};
    tlsError.code = code;
    tlsError.device = std::string(where.device);
    tlsError.unit = where.unit;
    tlsError.exceptionCode = exceptionCode;
    tlsError.reason = std::string(head) + std::string(tail);
    tlsError.message = std::string(head) + " from unit " + std::to_string(where.unit) +
                       std::string(tail) + " on " + std::string(where.device);
    return false;
}

bool failWith(const Where& where, ErrorCode code, std::string reason, std::string message) {
    tlsError = Error{};
    tlsError.code = code;
    tlsError.device = std::string(where.device);
    tlsError.unit = where.unit;
    tlsError.reason = std::move(reason);
    tlsError.message = std::move(message);
    return false;
}

void clearError() {
    tlsError = Error{};
}

std::string systemErrorText(int error) {
    return std::system_category().message(error);
}

} // namespace detail
} // namespace qelsdk
