// SPDX-License-Identifier: MIT
#include "RecordingModule.h"

#include <QELSDK.h>

namespace recording {
namespace {

Script g_script;
std::vector<Call> g_calls;

Call& Record(const char* function, int32_t port) {
    Call call;
    call.function = function;
    call.port = port;
    g_calls.push_back(call);
    return g_calls.back();
}

} // namespace

void Reset(const Script& script) {
    g_script = script;
    g_calls.clear();
}

const std::vector<Call>& Calls() {
    return g_calls;
}

std::vector<std::string> FunctionNames() {
    std::vector<std::string> names;
    names.reserve(g_calls.size());
    for (const Call& call : g_calls)
        names.push_back(call.function);
    return names;
}

} // namespace recording

using recording::g_script;

extern "C" int32_t uart_Open(const char* connection) {
    recording::Record("uart_Open", 0).connection = connection ? connection : "(null)";
    return g_script.openResult;
}

extern "C" void uart_Close(int32_t port) {
    recording::Record("uart_Close", port);
}

extern "C" bool qel_ReadDIO(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                            uint32_t* diValue, uint32_t* doValue) {
    auto& call = recording::Record("qel_ReadDIO", port);
    call.address = address;
    call.totalDi = totalDi;
    call.totalDo = totalDo;
    if (!g_script.readDioResult)
        return false;
    *diValue = g_script.di;
    *doValue = g_script.do_;
    return true;
}

extern "C" bool qel_ReadDIOLatch(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                                 int32_t latchType, uint32_t* diLatch, uint32_t* doLatch) {
    auto& call = recording::Record("qel_ReadDIOLatch", port);
    call.address = address;
    call.totalDi = totalDi;
    call.totalDo = totalDo;
    call.latchType = latchType;
    bool high = latchType == QEL_LATCH_HIGH;
    if (!(high ? g_script.highLatchResult : g_script.lowLatchResult))
        return false;
    *diLatch = high ? g_script.diHigh : g_script.diLow;
    *doLatch = high ? g_script.doHigh : g_script.doLow;
    return true;
}

extern "C" bool qel_ClearDIOLatch(int32_t port, int32_t address) {
    recording::Record("qel_ClearDIOLatch", port).address = address;
    return g_script.clearResult;
}

extern "C" bool qel_WriteDO(int32_t port, int32_t address, int32_t totalDo, uint32_t doValue) {
    auto& call = recording::Record("qel_WriteDO", port);
    call.address = address;
    call.totalDo = totalDo;
    call.value = doValue;
    return g_script.writeResult;
}
