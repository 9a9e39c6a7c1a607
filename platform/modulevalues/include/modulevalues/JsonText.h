// SPDX-License-Identifier: MIT
// The little JSON zarvell-io and the bridge write: strings quoted and escaped, so a device or
// command name with odd characters cannot break a line a script parses.
#ifndef ZARVELL_MODULEVALUES_JSON_TEXT_H
#define ZARVELL_MODULEVALUES_JSON_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace modulevalues {

std::string jsonString(std::string_view text);
// ["a", "b"]
std::string jsonStringList(const std::vector<std::string>& items);

} // namespace modulevalues

#endif
