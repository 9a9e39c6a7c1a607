// SPDX-License-Identifier: MIT
// The six C functions of QELSDK.h over the core. Each failed call leaves one line on standard
// error (see qelsdk/ErrorLog.h), since the panel itself shows no reason.
#include "ErrorRecord.h"
#include "HandleTable.h"
#include "LogLine.h"

#include <QELSDK.h>

#include <string>

using qelsdk::ErrorCode;
using qelsdk::detail::fail;
using qelsdk::detail::handles;
using qelsdk::detail::logFailedCall;
using qelsdk::detail::OpenSession;

namespace {

bool invalidHandle(int32_t port) {
    // -1 is what a failed uart_Open returned: the call after it is only the open's echo.
    fail(ErrorCode::InvalidHandle,
         port == -1 ? std::string("the port is not open (its open failed)")
                    : "the port is not open (handle " + std::to_string(port) + ")");
    logFailedCall();
    return false;
}

// Runs call on the module of an open handle, one call per handle at a time, and logs a failure.
template <typename Call> bool onModule(int32_t port, bool outPointersGiven, Call call) {
    const std::shared_ptr<OpenSession> open = handles().find(port);
    if (!open)
        return invalidHandle(port);
    if (!outPointersGiven) {
        fail(ErrorCode::InvalidArgument, "nowhere to put the values read (a null pointer)");
        logFailedCall();
        return false;
    }
    std::lock_guard lock(open->busy);
    if (!open->session) // closed while this call waited for the one before
        return invalidHandle(port);
    if (call(open->session->module()))
        return true;
    logFailedCall();
    return false;
}

} // namespace

extern "C" {

int32_t uart_Open(const char* connection) {
    if (!connection) {
        fail(ErrorCode::InvalidConnectionString, "no connection string");
        logFailedCall();
        return -1;
    }
    std::unique_ptr<qelsdk::Session> session = qelsdk::Session::open(connection);
    if (!session) {
        logFailedCall();
        return -1;
    }
    const int32_t handle = handles().add(std::move(session));
    if (handle < 0) {
        fail(ErrorCode::IoError, "too many open ports");
        logFailedCall();
    }
    return handle;
}

void uart_Close(int32_t port) {
    handles().remove(port);
}

bool qel_ReadDIO(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo, uint32_t* diValue,
                 uint32_t* doValue) {
    return onModule(port, diValue && doValue, [&](qelsdk::Module& module) {
        const auto values = module.readDio(address, totalDi, totalDo);
        if (!values)
            return false;
        *diValue = values->di;
        *doValue = values->dout;
        return true;
    });
}

bool qel_ReadDIOLatch(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                      int32_t latchType, uint32_t* diLatch, uint32_t* doLatch) {
    return onModule(port, diLatch && doLatch, [&](qelsdk::Module& module) {
        const auto values = module.readLatches(address, totalDi, totalDo, latchType);
        if (!values)
            return false;
        *diLatch = values->di;
        *doLatch = values->dout;
        return true;
    });
}

bool qel_ClearDIOLatch(int32_t port, int32_t address) {
    return onModule(port, true,
                    [&](qelsdk::Module& module) { return module.clearLatches(address); });
}

bool qel_WriteDO(int32_t port, int32_t address, int32_t totalDo, uint32_t doValue) {
    return onModule(port, true, [&](qelsdk::Module& module) {
        return module.writeDo(address, totalDo, doValue);
    });
}

} // extern "C"
