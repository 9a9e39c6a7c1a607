#include "ErrorRecord.h"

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
    tlsError.code = code;
    tlsError.message = std::move(message);
    tlsError.exceptionCode = exceptionCode;
    return false;
}

void clearError() {
    tlsError.code = ErrorCode::None;
    tlsError.message.clear();
    tlsError.exceptionCode = 0;
}

} // namespace detail
} // namespace qelsdk
