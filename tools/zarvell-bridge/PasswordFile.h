// SPDX-License-Identifier: MIT
// The broker password, on the first line of a file only its owner may read: a password that group
// or others could read is refused rather than used, except a credential systemd handed over
// (under $CREDENTIALS_DIRECTORY), which only the service may read whatever its mode shows.
#ifndef ZARVELL_BRIDGE_PASSWORD_FILE_H
#define ZARVELL_BRIDGE_PASSWORD_FILE_H

#include "profiles/Result.h"

#include <filesystem>
#include <string>

namespace zarvell::bridge {

qelsdk::config::Result<std::string> readPasswordFile(const std::filesystem::path& path);

// True for a file under $CREDENTIALS_DIRECTORY.
bool isCredential(const std::filesystem::path& path);

} // namespace zarvell::bridge

#endif
