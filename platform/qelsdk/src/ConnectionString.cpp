// SPDX-License-Identifier: MIT
#include "qelsdk/ConnectionString.h"

#include "ErrorRecord.h"

#include <protocol/BaudRates.h>
#include <protocol/LineSettings.h>

#include <cctype>
#include <charconv>
#include <vector>

namespace qelsdk {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A whole field as a decimal integer; a minus sign is allowed so that a negative baud is refused
// as a baud rather than as junk.
std::optional<int> parseInt(std::string_view field) {
    if (field.empty() || field.front() == '+')
        return std::nullopt;
    int value = 0;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

bool invalid(std::string_view text, const std::string& why) {
    return detail::fail(ErrorCode::InvalidConnectionString,
                        why + " (connection string \"" + std::string(text) + "\")");
}

} // namespace

std::optional<LineSettings> parseConnectionString(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ',');
    if (fields.size() != 2 && fields.size() != 5) {
        invalid(text, "not PORT,BAUD or PORT,BAUD,PARITY,DATA BITS,STOP BITS (a port name has no "
                      "comma)");
        return std::nullopt;
    }
    LineSettings line;
    if (fields[0].empty()) {
        invalid(text, "no port given (such as COM1:)");
        return std::nullopt;
    }
    line.port = std::string(fields[0]);
    const std::optional<int> baud = parseInt(fields[1]);
    if (!baud) {
        invalid(text, "baud rate \"" + std::string(fields[1]) + "\" is not a number");
        return std::nullopt;
    }
    line.baud = *baud;
    if (fields.size() == 5) {
        const std::string_view parity = fields[2];
        const char p = parity.size() == 1
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])))
                           : '\0';
        if (!protocol::validParity(p)) {
            invalid(text, "parity \"" + std::string(parity) + "\" is none of N, E, O");
            return std::nullopt;
        }
        line.parity = p;
        const auto digit = [](std::string_view field) {
            return field.size() == 1 && field[0] >= '0' && field[0] <= '9' ? field[0] - '0' : -1;
        };
        line.dataBits = digit(fields[3]);
        if (line.dataBits != protocol::kDataBits) {
            invalid(text, "data bits \"" + std::string(fields[3]) + "\": Modbus RTU needs " +
                              std::to_string(protocol::kDataBits));
            return std::nullopt;
        }
        line.stopBits = digit(fields[4]);
        if (!protocol::validStopBits(line.stopBits)) {
            invalid(text, "stop bits \"" + std::string(fields[4]) + "\" are neither 1 nor 2");
            return std::nullopt;
        }
        line.parityNamed = true;
        line.stopBitsNamed = true;
    }
    return line;
}

bool isSupportedBaud(int baud) {
    return protocol::isStandardBaud(baud);
}

} // namespace qelsdk
