// SPDX-License-Identifier: MIT
#include "profiles/TableFields.h"

#include "profiles/TomlFile.h"
#include "profiles/TerminalText.h"

namespace qelsdk::config::detail {

TableFields::TableFields(const toml::table& table, std::string_view origin, std::string context)
    : table_(table), origin_(origin), context_(std::move(context)) {}

std::optional<Failure>
TableFields::unknownKey(std::initializer_list<std::string_view> known) const {
    auto unknown = unknownKeys(known);
    if (unknown.empty())
        return std::nullopt;
    return std::move(unknown.front().failure);
}

std::vector<UnknownKey>
TableFields::unknownKeys(std::initializer_list<std::string_view> known) const {
    std::string expected;
    for (std::string_view each : known)
        expected += (expected.empty() ? "" : ", ") + std::string(each);
    std::vector<UnknownKey> unknown;
    for (const auto& [key, node] : table_) {
        bool found = false;
        for (std::string_view each : known)
            found = found || key.str() == each;
        if (found)
            continue;
        unknown.push_back(
            {key.source(),
             Failure{placeOf(key.source(), origin_) + "unknown key '" + nameOf(key.str()) + "'" +
                     (expected.empty() ? "" : " (expected " + expected + ")")}});
    }
    return unknown;
}

Result<std::optional<std::int64_t>> TableFields::integer(std::string_view key, std::int64_t min,
                                                         std::int64_t max) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return std::optional<std::int64_t>{};
    const auto* value = node->as_integer();
    if (value == nullptr)
        return failAt(key, "must be an integer, not " + std::string(typeName(*node)));
    const std::int64_t number = value->get();
    if (number < min || number > max)
        return failAt(key, std::to_string(number) + " is outside " + std::to_string(min) + "-" +
                               std::to_string(max));
    return std::optional<std::int64_t>{number};
}

Result<std::optional<std::string>> TableFields::string(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return std::optional<std::string>{};
    const auto* value = node->as_string();
    if (value == nullptr)
        return failAt(key, "must be a string, not " + std::string(typeName(*node)));
    // Every string here names a path, a host, a profile or a choice: a NUL would cut a path short
    // where the system takes it ("/dev/null\0/ttyUSB0" opens /dev/null), other controls (C1 and
    // direction controls too) hide what is named. Whatever a terminal would need escaped is out.
    const std::string& text = value->get();
    if (std::string shown = terminalText(text); shown != text)
        return failAt(key, "holds a control character: \"" + shown + "\"");
    return std::optional<std::string>{text};
}

Result<std::optional<bool>> TableFields::boolean(std::string_view key) const {
    const toml::node* node = table_.get(key);
    if (node == nullptr)
        return std::optional<bool>{};
    const auto* value = node->as_boolean();
    if (value == nullptr)
        return failAt(key, "must be true or false, not " + std::string(typeName(*node)));
    return std::optional<bool>{value->get()};
}

Failure TableFields::failAt(std::string_view key, std::string_view what) const {
    const toml::node* node = table_.get(key);
    const toml::source_region& region = node != nullptr ? node->source() : table_.source();
    return Failure{placeOf(region, origin_) + nameOf(key) + " " + std::string(what)};
}

Failure TableFields::failAtTable(std::string_view what) const {
    return Failure{placeOf(table_.source(), origin_) + context_ + (context_.empty() ? "" : " ") +
                   std::string(what)};
}

std::string TableFields::nameOf(std::string_view key) const {
    return context_.empty() ? std::string(key) : context_ + " " + std::string(key);
}

std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a number with a fraction";
    case toml::node_type::boolean:
        return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
        return "a date or time";
    case toml::node_type::none:
        break;
    }
    return "nothing";
}

} // namespace qelsdk::config::detail
