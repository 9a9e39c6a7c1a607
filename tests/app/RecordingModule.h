// SPDX-License-Identifier: MIT
// A stand-in for the module I/O library that records every call the panel makes and answers
// from a script, so a test can see exactly what reached the library and in which order.
#ifndef RECORDING_MODULE_H
#define RECORDING_MODULE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recording {

struct Call {
    std::string function;
    std::string connection; // uart_Open
    int32_t port = 0;
    int32_t address = 0;
    int32_t totalDi = 0;
    int32_t totalDo = 0;
    int32_t latchType = 0;
    uint32_t value = 0; // qel_WriteDO
};

struct Script {
    int32_t openResult = 7;
    bool readDioResult = true;
    bool lowLatchResult = true;
    bool highLatchResult = true;
    bool clearResult = true;
    bool writeResult = true;
    uint32_t di = 0, do_ = 0;
    uint32_t diLow = 0, doLow = 0;
    uint32_t diHigh = 0, doHigh = 0;
};

void Reset(const Script& script); // also drops a hold
// The next call of `function` stops once recorded, as a slow module would: `reached` is called on
// the caller's thread and, when it returns true, the call waits until Release().
void HoldAt(const std::string& function, std::function<bool()> reached);
void Release();
const std::vector<Call>& Calls();
std::vector<std::string> FunctionNames();

} // namespace recording

#endif
