// SPDX-License-Identifier: MIT
// Why the last call failed. Each thread has its own record, set where a call leaves the library
// (the C functions, Session, Module, SerialPort, RawExchange): a failure sets it, a successful
// call resets it to ErrorCode::None. Inside the library failures are passed on as values.
#ifndef QELSDK_ERROR_H
#define QELSDK_ERROR_H

#include "qelsdk/Export.h"

#include <string>

namespace qelsdk {

enum class ErrorCode {
    None,
    InvalidConnectionString,
    NoSuchPort,
    PermissionDenied,
    PortBusy,
    NotSerialPort,
    UnsupportedBaud,
    PortSetupFailed,
    InvalidHandle,
    InvalidArgument, // address, totals, latch type or a null out-pointer
    NoResponse,
    Noise, // bytes came, but none of them a reply
    TruncatedReply,
    CrcError,
    OtherUnit,
    Exception,
    BadReply, // wrong function, byte count or echo
    TrailingBytes,
    DeviceLost,
    IoError,
    PortFileError, // the port file could not be read; the message is the reader's
    NotInProfile,  // the module's profile has no such block; nothing was sent
    ProfileError,  // a module profile given for the session could not be loaded; the reader's
                   // message
};

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;   // the whole sentence, naming the device and the unit where known
    std::string reason;    // what happened, without device and unit ("no response within 118 ms")
    std::string device;    // the path or HOST:PORT; empty before one is known
    int unit = 0;          // 0 when the failure concerns no unit
    int exceptionCode = 0; // set with ErrorCode::Exception
};

QELSDK_CORE_API const Error& lastError();
QELSDK_CORE_API const char* errorCodeName(ErrorCode code);
// The name of a Modbus exception code ("illegal data address"), or "exception K" for others.
QELSDK_CORE_API std::string exceptionName(int code);

} // namespace qelsdk

#endif
