// SPDX-License-Identifier: MIT
// Reading the values typed on the command line, each with a message that says what is allowed.
#ifndef ZARVELL_IO_VALUE_CHECKS_H
#define ZARVELL_IO_VALUE_CHECKS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvell::io {

// A plain decimal number: no sign, no base prefix (CLI11 would read 010 as octal 8), no blanks.
std::optional<int> parseDecimal(std::string_view text);

// "1-247": a range as messages and help write it.
std::string rangeText(int low, int high);

// Each returns the value the text stands for, or nullopt with *why set to what is allowed.
std::optional<int> readInRange(std::string_view text, int low, int high, std::string* why);

// "9600,19200": standard rates, each once, each read as --baud reads it. nullopt with *error set
// otherwise.
std::optional<std::vector<int>> parseBaudList(std::string_view text, std::string* error);
// "1-247", "5", "1-10,20": unit ids 1-247, returned ascending and each once.
std::optional<std::vector<int>> parseUnitRanges(std::string_view text, std::string* error);

} // namespace zarvell::io

#endif
