// SPDX-License-Identifier: MIT
// --baud, --parity, --data-bits and --stop-bits, as every program that opens a line reads them:
// the values, and whether each was given, so that what was not given can come from the port file.
#ifndef CLI_LINE_OPTIONS_H
#define CLI_LINE_OPTIONS_H

#include <protocol/LineSettings.h>

#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace cli {

// 9600 8N1 where nothing was given.
struct LineOptions : protocol::LineSettings {
    bool baudGiven = false;
    bool parityGiven = false;
    bool dataBitsGiven = false;
    bool stopBitsGiven = false;
};

enum LineOption : unsigned {
    kBaud = 1u << 0,
    kParity = 1u << 1,
    kDataBits = 1u << 2,
    kStopBits = 1u << 3,
};
inline constexpr unsigned kAllLineOptions = kBaud | kParity | kDataBits | kStopBits;

// Adds the options named in which to app, storing into options. One LineOptions may be shared by
// an app and its subcommands (the options taken before the command and after it). Each value is
// read as CLI11 checks it, so a bad one is the usage error even when the option comes twice:
// "--parity: wants N, E or O, not "M"".
void addLineOptions(CLI::App& app, LineOptions& options, unsigned which = kAllLineOptions,
                    const std::string& group = "Line options");

// Each returns the value the text stands for, or nullopt with *why set to what is allowed.
// Numbers are plain decimal (no sign, no base prefix: CLI11 would read 010 as octal).
std::optional<int> readBaud(std::string_view text, std::string* why);
std::optional<char> readParity(std::string_view text, std::string* why); // upper case
std::optional<int> readDataBits(std::string_view text, std::string* why);
std::optional<int> readStopBits(std::string_view text, std::string* why);

// "1200, 2400, ... 921600", for messages and help.
std::string standardBaudList();

} // namespace cli

#endif
