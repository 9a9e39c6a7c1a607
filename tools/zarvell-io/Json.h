// SPDX-License-Identifier: MIT
// The little JSON the tool writes: strings quoted and escaped, so a device or command name with
// odd characters cannot break a line a script parses.
#ifndef ZARVELL_IO_JSON_H
#define ZARVELL_IO_JSON_H

#include <string>
#include <string_view>
#include <vector>

namespace zarvellio {

std::string jsonString(std::string_view text);
// ["a", "b"]
std::string jsonStringList(const std::vector<std::string>& items);

} // namespace zarvellio

#endif
