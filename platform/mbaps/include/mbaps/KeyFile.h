// SPDX-License-Identifier: MIT
// Certificate and key files as both ends read them: whole, from one open descriptor (so that the
// file checked is the file read), a private key refused when others may read it.
#ifndef MBAPS_KEY_FILE_H
#define MBAPS_KEY_FILE_H

#include <optional>
#include <string>

namespace mbaps {

enum class Secrecy { Public, Private };

// The file's bytes, or nullopt with why ("FILE: No such file or directory", "FILE can be read by
// other users; ...").
std::optional<std::string> readPemFile(const std::string& path, Secrecy secrecy, std::string* why);

// Overwrites a secret's bytes before its memory goes back.
void forget(std::string& secret);

} // namespace mbaps

#endif
