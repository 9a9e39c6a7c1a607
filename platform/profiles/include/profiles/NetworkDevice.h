// SPDX-License-Identifier: MIT
// A device named as a network address, as the port file checks it and the library connects to
// it: tcp://HOST[:PORT] (Modbus TCP, port 502 by default), rtu+tcp://HOST:PORT (RTU frames over
// a TCP stream, as a serial device server in transparent mode carries them) or
// mbaps://HOST[:PORT] (Modbus TCP inside TLS, port 802 by default). Both read it here, so that
// what the port file takes is what the library opens.
#ifndef QELSDK_CONFIG_NETWORK_DEVICE_H
#define QELSDK_CONFIG_NETWORK_DEVICE_H

#include <endpoint/Endpoint.h>

#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::config {

struct NetworkDevice {
    enum class Scheme { Tcp, RtuOverTcp, Mbaps };
    Scheme scheme = Scheme::Tcp;
    endpoint::Endpoint endpoint;
};

// nullopt with the reason in *error: "\"tcp://a]b:502\": the host \"a]b\" holds ...".
std::optional<NetworkDevice> parseNetworkDevice(std::string_view device, std::string* error);

} // namespace qelsdk::config

#endif
