// SPDX-License-Identifier: MIT
// The serial line as a connection string describes it; where its port name leads is
// qelsdk/PortDevice.h.
#ifndef QELSDK_CONNECTION_STRING_H
#define QELSDK_CONNECTION_STRING_H

#include "qelsdk/Export.h"

#include <protocol/LineSettings.h>

#include <optional>
#include <string>
#include <string_view>

namespace qelsdk {

// The rate and character format (baud not yet checked against the driver's rates), and the port
// they are for.
struct LineSettings : protocol::LineSettings {
    std::string port; // as written: "COM1:", "ttyUSB0", "/dev/pts/3"
    // Whether the parity and the stop bits were asked for (the long connection string, a tool's
    // options); what was not is taken from the port file, else it stays 8N1.
    bool parityNamed = false;
    bool stopBitsNamed = false;
};

// "<port>,<baud>[,<parity N|E|O>,<data bits 8>,<stop bits 1|2>]". Anything else is nullopt
// (and recorded as an invalid connection string). The long form names parity and stop bits.
QELSDK_CORE_API std::optional<LineSettings> parseConnectionString(std::string_view text);

// The baud rates the serial driver has a constant for.
QELSDK_CORE_API bool isSupportedBaud(int baud);

} // namespace qelsdk

#endif
