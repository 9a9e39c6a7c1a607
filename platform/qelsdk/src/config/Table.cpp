/*
 * Converts between tables and their text names through one list, so both directions agree.
 */
#include "qelsdk/config/Table.h"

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
    // Reached only by a value outside the list, such as a cast integer.
    return "?";
}

// The match is exact, including case: "Coils" gives nullopt.
std::optional<Table> tableNamed(std::string_view name) {
    for (const auto& [each, eachName] : kNames)
        if (eachName == name)
            return each;
    return std::nullopt;
}

} // namespace qelsdk::config
