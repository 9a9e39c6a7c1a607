// SPDX-License-Identifier: MIT
// The C headers as a C++ program sees them, built as C++11 to show they ask for nothing newer:
// the same functions, with the same types as in C.
#include <QELSDK.h>
#include <QELSDKError.h>

#include <type_traits>

static_assert(
    std::is_same<decltype(&qel_WriteDO), bool (*)(int32_t, int32_t, int32_t, uint32_t)>::value,
    "qel_WriteDO");
static_assert(std::is_same<decltype(&uart_Close), void (*)(int32_t)>::value, "uart_Close");
static_assert(std::is_same<decltype(&uart_Open), int32_t (*)(const char*)>::value, "uart_Open");
static_assert(std::is_same<decltype(&qel_LastError), const char* (*)()>::value, "qel_LastError");
