// SPDX-License-Identifier: MIT
// A module's calls as values, for tables of wire cases: each yields the values read, an empty
// reading for a write or a clear that succeeded, or nullopt when the call failed.
#ifndef QELSDK_TEST_MODULE_OPERATIONS_H
#define QELSDK_TEST_MODULE_OPERATIONS_H

#include "qelsdk/ConnectionString.h"
#include "qelsdk/Module.h"

#include <QELSDK.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace qelsdk::test {

inline constexpr std::int32_t kUnit1 = MODULE_ADDRESS_FLAG | 1;

// The line a scripted slave is driven at: fast, so that cases cost little wire time.
inline LineSettings fastLine() {
    LineSettings line;
    line.port = "socketpair";
    line.baud = 115200;
    return line;
}

using Operation = std::function<std::optional<DioValues>(Module&)>;

inline Operation readDio(std::int32_t address, int di, int dout) {
    return [=](Module& m) { return m.readDio(address, di, dout); };
}
inline Operation readLatches(int di, int dout, int type) {
    return [=](Module& m) { return m.readLatches(kUnit1, di, dout, type); };
}
inline Operation writeDo(int dout, std::uint32_t value) {
    return [=](Module& m) -> std::optional<DioValues> {
        if (!m.writeDo(kUnit1, dout, value))
            return std::nullopt;
        return DioValues{};
    };
}
inline Operation clearLatches(std::int32_t address = kUnit1) {
    return [=](Module& m) -> std::optional<DioValues> {
        if (!m.clearLatches(address))
            return std::nullopt;
        return DioValues{};
    };
}

} // namespace qelsdk::test

#endif
