// SPDX-License-Identifier: MIT
// The standard serial rates, each with its termios constant. A rate outside the table has no
// constant, so it can never be handed on to a driver and quietly replaced by a default.
#ifndef PROTOCOL_BAUD_RATES_H
#define PROTOCOL_BAUD_RATES_H

#include <array>
#include <optional>
#include <termios.h>

namespace protocol {

struct BaudRate {
    int baud;
    speed_t speed;
};

inline constexpr std::array<BaudRate, 11> kStandardBauds{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

constexpr std::optional<speed_t> speedFor(int baud) {
    for (const BaudRate& rate : kStandardBauds)
        if (rate.baud == baud)
            return rate.speed;
    return std::nullopt;
}

constexpr bool isStandardBaud(int baud) {
    return speedFor(baud).has_value();
}

} // namespace protocol

#endif
