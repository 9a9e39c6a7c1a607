// SPDX-License-Identifier: MIT
// The DO value as the panel reads it: hexadecimal, an optional 0x, and a leading minus taken as
// the panel's scanner takes it (the two's complement in 32 bits, so -1 is 0xFFFFFFFF).
#ifndef ZARVELL_MODULEVALUES_HEX_VALUE_H
#define ZARVELL_MODULEVALUES_HEX_VALUE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace modulevalues {

// nullopt unless the whole text is one such number of at most 32 bits: nothing typed is dropped.
std::optional<std::uint32_t> parseHexValue(std::string_view text);

} // namespace modulevalues

#endif
