// SPDX-License-Identifier: MIT
// Reading a configuration file and parsing it as TOML, with every failure said in the user's
// terms: the file, and for a syntax error the line and column.
#ifndef QELSDK_CONFIG_TOML_FILE_H
#define QELSDK_CONFIG_TOML_FILE_H

#include "qelsdk/config/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace qelsdk::config::detail {

// Configuration files are a few kilobytes; anything far larger is not one. A port file with a
// table for every unit of dozens of buses still fits.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{256} * 1024;
inline constexpr const char* kMaxConfigSize = "256 kB";

// Only a regular file is read, so that a FIFO or a device named by mistake cannot block. what
// names the file in messages: "profile", "port file".
Result<std::string> readConfigText(const std::filesystem::path& path, std::string_view what);

Result<toml::table> parseToml(std::string_view text, std::string_view origin);

// "origin:line:column" of a place in the text.
std::string locationOf(const toml::source_region& region, std::string_view origin);
// The same with ": " after it, to start a message.
std::string placeOf(const toml::source_region& region, std::string_view origin);

} // namespace qelsdk::config::detail

#endif
