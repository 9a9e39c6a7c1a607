// SPDX-License-Identifier: MIT
// Where a simulator serves over TCP instead of a pseudo-terminal: "tcp://ADDR:PORT" speaks Modbus
// TCP (MBAP header, no CRC), "rtu+tcp://ADDR:PORT" plain RTU frames with their CRC over the stream,
// as a serial-to-Ethernet gateway passes them on. ADDR is a numeric IPv4 address (only it is
// listened on); PORT 0 takes a free port.
#ifndef DIOSIM_LISTEN_ADDRESS_H
#define DIOSIM_LISTEN_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>

namespace zarvell::sim {

enum class Framing { ModbusTcp, RtuOverTcp };

struct ListenAddress {
    Framing framing = Framing::ModbusTcp;
    std::string host;
    std::uint16_t port = 0;
};

// Nothing, with why in *error, when text is not such an address.
std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string* error);

// The address in the form it was parsed from.
std::string toString(const ListenAddress& address);

} // namespace zarvell::sim

#endif
