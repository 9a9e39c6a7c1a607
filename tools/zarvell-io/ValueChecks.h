// SPDX-License-Identifier: MIT
// Checks of the values typed on the command line, each with a message that says what is allowed.
#ifndef ZARVELL_IO_VALUE_CHECKS_H
#define ZARVELL_IO_VALUE_CHECKS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvellio {

// A plain decimal number: no sign, no base prefix (CLI11 would read 010 as octal 8), no blanks.
std::optional<int> parseDecimal(std::string_view text);

// Each returns an empty string when the text is allowed, else why not.
std::string checkRange(std::string_view text, int low, int high);
std::string checkBaud(std::string_view text);
std::string checkDataBits(std::string_view text);
std::string checkParity(std::string_view text);

// "9600,19200": standard rates, each once. nullopt with *error set otherwise.
std::optional<std::vector<int>> parseBaudList(std::string_view text, std::string* error);
// "1-247", "5", "1-10,20": unit ids 1-247, returned ascending and each once.
std::optional<std::vector<int>> parseUnitRanges(std::string_view text, std::string* error);

// "1200, 2400, ... 921600", for messages and help.
std::string standardBaudList();

} // namespace zarvellio

#endif
