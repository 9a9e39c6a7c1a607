// The standard rates and their termios constants. An unknown rate has no constant, so it can never
// be handed on to be quietly replaced by a default.
#ifndef QELSDK_BAUD_RATES_H
#define QELSDK_BAUD_RATES_H

#include <optional>
#include <termios.h>

namespace qelsdk::detail {

inline std::optional<speed_t> speedFor(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
#ifdef B230400
    case 230400:
        return B230400;
#endif
#ifdef B460800
    case 460800:
        return B460800;
#endif
#ifdef B921600
    case 921600:
        return B921600;
#endif
    default:
        return std::nullopt;
    }
}

} // namespace qelsdk::detail

#endif
