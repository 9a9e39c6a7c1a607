// SPDX-License-Identifier: MIT
// A Sparkplug B payload as plain values, and its protobuf bytes both ways. The bridge builds
// births, data and deaths from these and reads commands into them; the protobuf types stay in
// the .cpp, so that nothing else depends on the generated code.
#ifndef ZARVELL_BRIDGE_SPARKPLUG_PAYLOAD_H
#define ZARVELL_BRIDGE_SPARKPLUG_PAYLOAD_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvell::bridge::sparkplug {

// The data types the bridge uses, by their numbers on the wire.
enum class DataType : std::uint32_t {
    Int64 = 4,
    UInt32 = 7,
    UInt64 = 8,
    Boolean = 11,
    String = 12,
};

// A number carried in int_value or long_value (the integer types), or in float_value or
// double_value; `Other` is any value of a kind the bridge never takes (bytes).
struct Other {
    bool operator==(const Other&) const = default;
};
using Value = std::variant<std::monostate, bool, std::uint64_t, double, std::string, Other>;

struct Metric {
    std::optional<std::string> name;
    std::optional<std::uint64_t> alias;
    std::optional<std::uint64_t> timestamp; // ms since the epoch
    std::optional<std::uint32_t> datatype;
    // The type whose field the value goes in when the datatype itself is not sent (in DATA
    // messages): int_value for the types up to 32 bits, long_value for the 64-bit ones.
    std::uint32_t valueType = 0;
    bool isNull = false;
    Value value;

    bool operator==(const Metric&) const = default;
};

struct Payload {
    std::optional<std::uint64_t> timestamp;
    std::optional<std::uint64_t> seq;
    std::vector<Metric> metrics;

    bool operator==(const Payload&) const = default;
};

std::string encode(const Payload& payload);
// nullopt with *error set when the bytes are not a Sparkplug B payload.
std::optional<Payload> decode(std::string_view bytes, std::string* error);

// "Boolean", "UInt32", ... or "type 99" for a number the bridge does not name.
std::string dataTypeName(std::uint32_t type);

} // namespace zarvell::bridge::sparkplug

#endif
