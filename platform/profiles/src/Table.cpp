// SPDX-License-Identifier: MIT
#include "profiles/Table.h"

#include <protocol/FunctionCodes.h>

#include <array>
#include <utility>

namespace qelsdk::config {

namespace {

constexpr std::array<std::pair<Table, std::string_view>, 4> kNames{{
    {Table::Coils, "coils"},
    {Table::DiscreteInputs, "discrete-inputs"},
    {Table::InputRegisters, "input-registers"},
    {Table::HoldingRegisters, "holding-registers"},
}};

} // namespace

std::string_view tableName(Table table) {
    for (const auto& [each, name] : kNames)
        if (each == table)
            return name;
    return "?";
}

std::optional<Table> tableNamed(std::string_view name) {
    for (const auto& [each, eachName] : kNames)
        if (eachName == name)
            return each;
    return std::nullopt;
}

std::uint8_t readFunction(Table table) {
    switch (table) {
    case Table::Coils:
        return protocol::function::kReadCoils;
    case Table::DiscreteInputs:
        return protocol::function::kReadDiscreteInputs;
    case Table::InputRegisters:
        return protocol::function::kReadInputRegisters;
    case Table::HoldingRegisters:
        return protocol::function::kReadHoldingRegisters;
    }
    return 0;
}

} // namespace qelsdk::config
