// SPDX-License-Identifier: MIT
#include "ValueChecks.h"

#include "cli/LineOptions.h"

#include <protocol/FunctionCodes.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zarvell::io {

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return parts;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

std::optional<int> parseDecimal(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

std::string rangeText(int low, int high) {
    return std::to_string(low) + "-" + std::to_string(high);
}

std::optional<int> readInRange(std::string_view text, int low, int high, std::string* why) {
    if (const auto value = parseDecimal(text); value && *value >= low && *value <= high)
        return value;
    *why = "wants a number " + rangeText(low, high) + ", not " + quoted(text);
    return std::nullopt;
}

std::optional<std::vector<int>> parseBaudList(std::string_view text, std::string* error) {
    std::vector<int> bauds;
    for (const std::string_view part : splitCommas(text)) {
        const auto read = cli::readBaud(part, error);
        if (!read)
            return std::nullopt;
        const int baud = *read;
        if (std::find(bauds.begin(), bauds.end(), baud) != bauds.end()) {
            *error = std::to_string(baud) + " is listed twice";
            return std::nullopt;
        }
        bauds.push_back(baud);
    }
    return bauds;
}

std::optional<std::vector<int>> parseUnitRanges(std::string_view text, std::string* error) {
    std::vector<bool> wanted(protocol::kMaxUnit + 1, false);
    for (const std::string_view part : splitCommas(text)) {
        const auto dash = part.find('-');
        const auto first = parseDecimal(part.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : parseDecimal(part.substr(dash + 1));
        if (!first || !last || *first < protocol::kMinUnit || *last > protocol::kMaxUnit ||
            *first > *last) {
            *error = "wants unit ids " + rangeText(protocol::kMinUnit, protocol::kMaxUnit) +
                     " as N or N-M, separated by commas, not " + quoted(part);
            return std::nullopt;
        }
        for (int unit = *first; unit <= *last; ++unit)
            wanted[static_cast<std::size_t>(unit)] = true;
    }
    std::vector<int> units;
    for (int unit = protocol::kMinUnit; unit <= protocol::kMaxUnit; ++unit)
        if (wanted[static_cast<std::size_t>(unit)])
            units.push_back(unit);
    return units;
}

} // namespace zarvell::io
