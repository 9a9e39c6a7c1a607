// The six C functions of QELSDK.h over the core.
#include "ErrorRecord.h"
#include "HandleTable.h"

#include <QELSDK.h>

#include <string>

using qelsdk::ErrorCode;
using qelsdk::detail::fail;
using qelsdk::detail::handles;
using qelsdk::detail::OpenSession;

namespace {

std::shared_ptr<OpenSession> findOpen(int32_t port) {
    std::shared_ptr<OpenSession> open = handles().find(port);
    if (!open)
        fail(ErrorCode::InvalidHandle, "invalid handle " + std::to_string(port));
    return open;
}

bool nullOut() {
    return fail(ErrorCode::InvalidArgument, "null out-pointer");
}

} // namespace

extern "C" {

int32_t uart_Open(const char* connection) {
    if (!connection) {
        fail(ErrorCode::InvalidConnectionString, "no connection string");
        return -1;
    }
    std::unique_ptr<qelsdk::Session> session = qelsdk::Session::open(connection);
    if (!session)
        return -1;
    const int32_t handle = handles().add(std::move(session));
    if (handle < 0)
        fail(ErrorCode::IoError, "too many open ports");
    return handle;
}

void uart_Close(int32_t port) {
    handles().remove(port);
}

bool qel_ReadDIO(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo, uint32_t* diValue,
                 uint32_t* doValue) {
    const auto open = findOpen(port);
    if (!open)
        return false;
    if (!diValue || !doValue)
        return nullOut();
    std::lock_guard lock(open->busy);
    const auto values = open->session->module().readDio(address, totalDi, totalDo);
    if (!values)
        return false;
    *diValue = values->di;
    *doValue = values->dout;
    return true;
}

bool qel_ReadDIOLatch(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                      int32_t latchType, uint32_t* diLatch, uint32_t* doLatch) {
    const auto open = findOpen(port);
    if (!open)
        return false;
    if (!diLatch || !doLatch)
        return nullOut();
    std::lock_guard lock(open->busy);
    const auto values = open->session->module().readLatches(address, totalDi, totalDo, latchType);
    if (!values)
        return false;
    *diLatch = values->di;
    *doLatch = values->dout;
    return true;
}

bool qel_ClearDIOLatch(int32_t port, int32_t address) {
    const auto open = findOpen(port);
    if (!open)
        return false;
    std::lock_guard lock(open->busy);
    return open->session->module().clearLatches(address);
}

bool qel_WriteDO(int32_t port, int32_t address, int32_t totalDo, uint32_t doValue) {
    const auto open = findOpen(port);
    if (!open)
        return false;
    std::lock_guard lock(open->busy);
    return open->session->module().writeDo(address, totalDo, doValue);
}

} // extern "C"
