// SPDX-License-Identifier: MIT
// A small JSON reader for the shapes the bridge publishes (flat objects, a list of objects), so
// that its tests and its benchmark can look inside the messages. Not a general JSON library.
#ifndef ZARVELL_BRIDGE_JSON_VALUE_H
#define ZARVELL_BRIDGE_JSON_VALUE_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarvellbridge {

struct JsonValue {
    using List = std::vector<JsonValue>;
    using Object = std::map<std::string, JsonValue, std::less<>>;
    std::variant<std::nullptr_t, bool, double, std::string, List, Object> value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    const double* number() const { return std::get_if<double>(&value); }
    const std::string* text() const { return std::get_if<std::string>(&value); }
    const bool* boolean() const { return std::get_if<bool>(&value); }
    const List* list() const { return std::get_if<List>(&value); }
    const Object* object() const { return std::get_if<Object>(&value); }
    // The member of an object, or nullptr.
    const JsonValue* get(std::string_view key) const;
};

// nullopt unless the whole text is one JSON value.
std::optional<JsonValue> parseJson(std::string_view text);

} // namespace zarvellbridge

#endif
