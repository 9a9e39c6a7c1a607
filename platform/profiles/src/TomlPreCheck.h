// SPDX-License-Identifier: MIT
// Bounds a configuration text must keep before it reaches the TOML parser, which recurses once
// per part of a dotted key and per nested array or inline table: a few hundred kilobytes of
// "a.a.a..." would run it out of stack. What a port file or profile sensibly holds is far inside.
#ifndef QELSDK_CONFIG_TOML_PRE_CHECK_H
#define QELSDK_CONFIG_TOML_PRE_CHECK_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::config::detail {

inline constexpr std::size_t kMaxKeyParts = 32; // a.b.c is 3
inline constexpr std::size_t kMaxNesting = 32;  // arrays and inline tables inside each other

// Why the text is beyond a bound, starting "origin:line: ", or nullopt when it is within all.
// maxKeys counts keys and table headers in the whole file.
std::optional<std::string> tomlBeyondBounds(std::string_view text, std::string_view origin,
                                            std::size_t maxKeys);

} // namespace qelsdk::config::detail

#endif
