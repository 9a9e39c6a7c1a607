// SPDX-License-Identifier: MIT
// The folders configuration is looked for in, from the environment as the XDG base directory
// rules give them.
#ifndef QELSDK_CONFIG_USER_FOLDERS_H
#define QELSDK_CONFIG_USER_FOLDERS_H

#include <filesystem>
#include <optional>
#include <string>

namespace qelsdk::config::detail {

// ${XDG_CONFIG_HOME:-$HOME/.config}/qelsdk; nullopt when neither gives an absolute folder (a
// relative XDG_CONFIG_HOME is ignored, as the rules say).
std::optional<std::filesystem::path> userConfigFolder();

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

} // namespace qelsdk::config::detail

#endif
