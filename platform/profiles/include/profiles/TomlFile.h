// SPDX-License-Identifier: MIT
// Reading a configuration file and parsing it as TOML, with every failure said in the user's
// terms: the file, and for a syntax error the line and column. Port files, profiles and the
// bridge's configuration all come through here, bounded before the parser sees them.
#ifndef QELSDK_CONFIG_TOML_FILE_H
#define QELSDK_CONFIG_TOML_FILE_H

#include "profiles/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace qelsdk::config::detail {

// Configuration files are a few kilobytes; anything far larger is not one. A port file with a
// table for every unit of dozens of buses still fits.
inline constexpr std::size_t kMaxConfigBytes = std::size_t{256} * 1024;
inline constexpr const char* kMaxConfigSize = "256 kB";
inline constexpr std::size_t kMaxConfigKeys = 20'000; // keys and table headers in the whole file

// What a file may hold at most. A port file or a profile takes the defaults; a file that lists
// every module of a plant (the bridge's) may be larger, and is bounded all the same.
struct TomlBounds {
    std::size_t bytes = kMaxConfigBytes;
    std::size_t keys = kMaxConfigKeys;
};

// Only a regular file is read, so that a FIFO or a device named by mistake cannot block; one
// larger than the bound is refused by its size before a byte is read. what names the file in
// messages: "profile", "port file".
Result<std::string> readConfigText(const std::filesystem::path& path, std::string_view what,
                                   const TomlBounds& bounds = {});

Result<toml::table> parseToml(std::string_view text, std::string_view origin,
                              const TomlBounds& bounds = {});

// "origin:line:column" of a place in the text.
std::string locationOf(const toml::source_region& region, std::string_view origin);
// The same with ": " after it, to start a message.
std::string placeOf(const toml::source_region& region, std::string_view origin);

} // namespace qelsdk::config::detail

#endif
