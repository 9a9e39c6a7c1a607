// SPDX-License-Identifier: MIT
// The folders configuration is looked for in, from the environment as the XDG base directory
// rules give them.
#ifndef QELSDK_CONFIG_USER_FOLDERS_H
#define QELSDK_CONFIG_USER_FOLDERS_H

#include <filesystem>
#include <optional>
#include <string>

namespace qelsdk::config {
struct PortFilePlaces;
struct ProfileFolders;
} // namespace qelsdk::config

namespace qelsdk::config::detail {

// ${XDG_CONFIG_HOME:-$HOME/.config}/qelsdk; nullopt when neither gives an absolute folder (a
// relative XDG_CONFIG_HOME is ignored, as the rules say).
std::optional<std::filesystem::path> userConfigFolder();

// The places from the environment, given the user's folder found once: an open that looks up
// both needs it worked out only once.
PortFilePlaces portFilePlaces(const std::optional<std::filesystem::path>& userFolder);
ProfileFolders profileFolders(const std::optional<std::filesystem::path>& userFolder);

// Whether lstat() finds anything at the path: what it cannot tell (no permission, say) counts as
// something, to fail loudly when read.
bool somethingAt(const char* path);

// The variable's value, or nullopt when it is unset or empty.
std::optional<std::string> environmentValue(const char* name);

} // namespace qelsdk::config::detail

#endif
