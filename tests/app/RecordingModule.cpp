// SPDX-License-Identifier: MIT
#include "RecordingModule.h"

#include <QELSDK.h>

#include <condition_variable>
#include <mutex>

namespace recording {
namespace {

// Stands in for the device library: each exported function records its arguments and answers from
// g_script. A test calls Reset before a press and reads Calls or FunctionNames after it. HoldAt
// arms a stop at one function, where WaitIfHeld blocks the calling thread until Release, so a test
// can look at the panel in the middle of a press.
Script g_script;
std::vector<Call> g_calls;

struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    std::string function;
    std::function<bool()> reached;
    bool holding = false;
};

Hold& TheHold() {
    static Hold hold;
    return hold;
}

// Blocks only if this function is the armed one. The callback can refuse the hold by returning
// false, and the call then goes on at once.
void WaitIfHeld(const char* function) {
    Hold& hold = TheHold();
    std::function<bool()> reached;
    {
        std::lock_guard lock(hold.mutex);
        if (hold.function != function)
            return;
        // Disarms the hold, so only the first matching call stops. In a full read, the second
        // qel_ReadDIOLatch runs through.
        hold.function.clear();
        reached = std::move(hold.reached);
        // Set before the callback runs, so a Release that comes during the callback is not lost:
        // the wait below then finds holding false and returns.
        hold.holding = true;
    }
    // The callback runs without the lock, because it may itself call Release, which takes the same
    // mutex.
    if (reached && !reached()) {
        std::lock_guard lock(hold.mutex);
        hold.holding = false;
        return;
    }
    std::unique_lock lock(hold.mutex);
    hold.released.wait(lock, [&] { return !hold.holding; });
}

// The reference points into g_calls and is good only until the next call is recorded or the list
// is cleared, so callers fill in their fields at once.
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
    // Must come before the lock below: Release locks the same mutex, which is not recursive, and
    // would deadlock.
    Release();
    std::lock_guard lock(TheHold().mutex);
    TheHold().function.clear();
}

void HoldAt(const std::string& function, std::function<bool()> reached) {
    std::lock_guard lock(TheHold().mutex);
    TheHold().function = function;
    TheHold().reached = std::move(reached);
}

void Release() {
    {
        std::lock_guard lock(TheHold().mutex);
        TheHold().holding = false;
    }
    TheHold().released.notify_all();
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
    recording::WaitIfHeld("uart_Open");
    return g_script.openResult;
}

extern "C" void uart_Close(int32_t port) {
    recording::Record("uart_Close", port);
}

extern "C" bool qel_ReadDIO(int32_t port, int32_t address, int32_t totalDi, int32_t totalDo,
                            uint32_t* diValue, uint32_t* doValue) {
    auto& call = recording::Record("qel_ReadDIO", port);
    // The arguments are stored before the possible hold, so a test sees the complete call while it
    // is held.
    call.address = address;
    call.totalDi = totalDi;
    call.totalDo = totalDo;
    recording::WaitIfHeld("qel_ReadDIO");
    // A scripted failure returns before the outputs are written, so the caller's variables keep
    // what they held.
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
    recording::WaitIfHeld("qel_ReadDIOLatch");
    // Every latch type other than QEL_LATCH_HIGH is answered with the low latch's result and
    // values.
    bool high = latchType == QEL_LATCH_HIGH;
    if (!(high ? g_script.highLatchResult : g_script.lowLatchResult))
        return false;
    *diLatch = high ? g_script.diHigh : g_script.diLow;
    *doLatch = high ? g_script.doHigh : g_script.doLow;
    return true;
}

extern "C" bool qel_ClearDIOLatch(int32_t port, int32_t address) {
    recording::Record("qel_ClearDIOLatch", port).address = address;
    recording::WaitIfHeld("qel_ClearDIOLatch");
    return g_script.clearResult;
}

extern "C" bool qel_WriteDO(int32_t port, int32_t address, int32_t totalDo, uint32_t doValue) {
    auto& call = recording::Record("qel_WriteDO", port);
    call.address = address;
    call.totalDo = totalDo;
    call.value = doValue;
    recording::WaitIfHeld("qel_WriteDO");
    return g_script.writeResult;
}
