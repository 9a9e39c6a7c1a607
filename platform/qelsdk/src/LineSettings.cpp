// SPDX-License-Identifier: MIT
#include "qelsdk/LineSettings.h"

#include "ErrorRecord.h"
#include "NetworkTarget.h"
#include "PortNames.h"

#include <protocol/BaudRates.h>
#include <protocol/LineSettings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace qelsdk {

namespace {

// Keeps empty parts, so n separators give n + 1 parts: "COM1:,9600,,8,1" has five, the third
// empty. The views point into text, which must outlive them.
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
    // Stopping before the end refuses "9600x"; a value too large for int is refused through ec.
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

// Records the failure with the offending text quoted; the callers return an empty optional
// themselves.
bool invalid(std::string_view text, const std::string& why) {
    return detail::fail(ErrorCode::InvalidConnectionString,
                        why + " (connection string \"" + std::string(text) + "\")");
}

// 1-9 for "COMn" or "COMn:" in any case, else 0.
int comNumber(std::string_view name) {
    // The colon is only dropped from a five-character name, so "COM1:" becomes "COM1", while
    // "COM10" keeps its length and is turned away below.
    if (name.size() == 5 && name.back() == ':')
        name.remove_suffix(1);
    if (name.size() != 4)
        return 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    if (name[3] < '1' || name[3] > '9')
        return 0;
    return name[3] - '0';
}

// Looks at whole path components: "serial/../../tmp" is caught, while a name such as "a..b"
// passes.
bool climbsOut(std::string_view relative) {
    for (std::string_view part : split(relative, '/'))
        if (part == "..")
            return true;
    return false;
}

} // namespace

// Accepts two or five fields. Fields are checked from left to right and the first bad one ends the
// parse, so one failure is recorded for each refused string.
std::optional<LineSettings> parseConnectionString(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ',');
    if (fields.size() != 2 && fields.size() != 5) {
        invalid(text, "not PORT,BAUD or PORT,BAUD,PARITY,DATA BITS,STOP BITS (a port name has no "
                      "comma)");
        return std::nullopt;
    }
    // With the two-field form, parity, data bits and stop bits keep the defaults that LineSettings
    // gives them.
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
    // Only being a number matters here: "-9600" is stored as -9600. Whether the rate is a standard
    // one is the separate question isSupportedBaud answers.
    line.baud = *baud;
    if (fields.size() == 5) {
        const std::string_view parity = fields[2];
        // Parity must be one letter in either case, so "e" becomes 'E'. An empty or longer field
        // turns into '\0' for the check below.
        const char p = parity.size() == 1
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])))
                           : '\0';
        if (!protocol::validParity(p)) {
            invalid(text, "parity \"" + std::string(parity) + "\" is none of N, E, O");
            return std::nullopt;
        }
        line.parity = p;
        // Exactly one digit counts: "8" gives 8, while "08", "x" and an empty field give -1.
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
        // These flags tell settings written in the string from equal values that are merely
        // defaults.
        line.parityNamed = true;
        line.stopBitsNamed = true;
    }
    return line;
}

namespace detail {

// "com3:" and "COM3" both look up QELSDK_COM3. A variable that is unset or empty yields no
// mapping, and a name that is not COM1 to COM9 yields none either.
std::optional<std::string> comVariableFor(std::string_view portName) {
    const int n = comNumber(portName);
    if (n == 0)
        return std::nullopt;
    const std::string variable = "QELSDK_COM" + std::to_string(n);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
    if (const char* mapped = std::getenv(variable.c_str()); mapped && *mapped)
        return std::string(mapped);
    return std::nullopt;
}

} // namespace detail

// The order of the tests matters: COM names come first, then absolute paths and network targets,
// which pass unchanged, and what is left is taken as relative to /dev.
std::optional<std::string> devicePathFor(std::string_view portName) {
    if (portName.empty()) {
        detail::fail(ErrorCode::InvalidConnectionString, "no port given (such as COM1:)");
        return std::nullopt;
    }
    // A NUL would end the path where the system takes it, naming another device than the one
    // checked; other controls hide what is named.
    if (std::any_of(portName.begin(), portName.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        invalid(portName, "the port name holds a control character");
        return std::nullopt;
    }
    if (const int n = comNumber(portName)) {
        if (auto mapped = detail::comVariableFor(portName))
            return mapped;
        // COM ports count from 1 and ttyS devices from 0, so an unmapped COM1 is /dev/ttyS0.
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (portName.front() == '/' || detail::isNetworkDevice(portName))
        return std::string(portName);
    // Only relative names get this far; a ".." component could lead the joined path away from
    // /dev.
    if (climbsOut(portName)) {
        detail::fail(ErrorCode::InvalidConnectionString,
                     "port name \"" + std::string(portName) + "\" leaves /dev");
        return std::nullopt;
    }
    // "ttyUSB0" becomes /dev/ttyUSB0, and subdirectories work too, as in "serial/by-id/x".
    return "/dev/" + std::string(portName);
}

bool isSupportedBaud(int baud) {
    return protocol::isStandardBaud(baud);
}

} // namespace qelsdk
