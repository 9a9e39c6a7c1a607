// SPDX-License-Identifier: MIT
// Checked access to the keys of one TOML table: a key the reader does not know, a value of the
// wrong type or outside its range fails with the place in the file and the key's full name.
#ifndef QELSDK_CONFIG_TABLE_FIELDS_H
#define QELSDK_CONFIG_TABLE_FIELDS_H

#include "profiles/Result.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <utility>
#include <vector>

namespace qelsdk::config::detail {

template <class T> struct Choice {
    std::string_view name;
    T value;
};

// A key of the table that the reader does not know, and where it is.
struct UnknownKey {
    toml::source_region where;
    Failure failure;
};

class TableFields {
public:
    // context is how the table is named in messages ("[di]", "[COM1]"), empty at the top level.
    TableFields(const toml::table& table, std::string_view origin, std::string context);

    // The first key not in known, as a failure; nullopt when every key is known.
    std::optional<Failure> unknownKey(std::initializer_list<std::string_view> known) const;
    // Every key not in known, for a reader that tells all the faults of a file at once.
    std::vector<UnknownKey> unknownKeys(std::initializer_list<std::string_view> known) const;

    // Each of these is nullopt inside the result when the key is absent.
    Result<std::optional<std::int64_t>> integer(std::string_view key, std::int64_t min,
                                                std::int64_t max) const;
    Result<std::optional<std::string>> string(std::string_view key) const;
    Result<std::optional<bool>> boolean(std::string_view key) const;
    template <class T>
    Result<std::optional<T>> choice(std::string_view key,
                                    std::initializer_list<Choice<T>> choices) const;

    // A failure at the value of key (or at the table itself when the key is absent).
    Failure failAt(std::string_view key, std::string_view what) const;
    Failure failAtTable(std::string_view what) const;

    // "[di] start", or "start" at the top level.
    std::string nameOf(std::string_view key) const;

    const std::string& origin() const { return origin_; }

private:
    const toml::table& table_;
    std::string origin_;
    std::string context_;
};

// "an integer", "a string", ... for messages about a value of the wrong type.
std::string_view typeName(const toml::node& node);

template <class T>
Result<std::optional<T>> TableFields::choice(std::string_view key,
                                             std::initializer_list<Choice<T>> choices) const {
    const auto text = string(key);
    if (!text)
        return Failure{text.error()};
    if (!*text)
        return std::optional<T>{};
    std::string allowed;
    for (const Choice<T>& each : choices) {
        if (each.name == **text)
            return std::optional<T>{each.value};
        allowed += (allowed.empty() ? "\"" : ", \"") + std::string(each.name) + "\"";
    }
    return failAt(key, "\"" + **text + "\" is not one of " + allowed);
}

} // namespace qelsdk::config::detail

#endif
