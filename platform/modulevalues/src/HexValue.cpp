// SPDX-License-Identifier: MIT
#include "modulevalues/HexValue.h"

#include <charconv>

namespace modulevalues {

std::optional<std::uint32_t> parseHexValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    // from_chars would take a second sign; the text must be digits from here on.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    std::uint32_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, 16);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return negative ? 0u - magnitude : magnitude;
}

} // namespace modulevalues
