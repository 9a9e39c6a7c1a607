// SPDX-License-Identifier: MIT
// A serial line's rate and character format, as both ends of the line must agree on them.
#ifndef PROTOCOL_LINE_SETTINGS_H
#define PROTOCOL_LINE_SETTINGS_H

namespace protocol {

struct LineSettings {
    int baud = 9600;
    char parity = 'N'; // 'N', 'E' or 'O'
    int dataBits = 8;
    int stopBits = 1;
};

// Modbus RTU carries 8-bit bytes; 7 data bits are a character format of Modbus ASCII only.
inline constexpr int kDataBits = 8;

constexpr bool validParity(char parity) {
    return parity == 'N' || parity == 'E' || parity == 'O';
}

constexpr bool validStopBits(int stopBits) {
    return stopBits == 1 || stopBits == 2;
}

// The one rule for a character format, wherever one is taken.
constexpr bool validCharacterFormat(const LineSettings& line) {
    return validParity(line.parity) && line.dataBits == kDataBits && validStopBits(line.stopBits);
}

} // namespace protocol

#endif
