// SPDX-License-Identifier: MIT
// QELSDK.h as a C++ program sees it: the same six functions, with the same types as in C.
#include <QELSDK.h>

#include <type_traits>

static_assert(
    std::is_same_v<decltype(&qel_WriteDO), bool (*)(int32_t, int32_t, int32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&uart_Close), void (*)(int32_t)>);
static_assert(std::is_same_v<decltype(&uart_Open), int32_t (*)(const char*)>);
