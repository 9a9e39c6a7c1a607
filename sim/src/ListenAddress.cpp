// SPDX-License-Identifier: MIT
#include <diosim/ListenAddress.h>

#include <endpoint/Endpoint.h>

#include <array>

namespace zarvell::sim {

namespace {

constexpr const char* kModbusTcp = "tcp://";
constexpr const char* kRtuOverTcp = "rtu+tcp://";

// Only the IPv4 address given is listened on; port 0 takes any free port.
constexpr endpoint::Rules kListener{.portZero = true, .hosts = endpoint::Hosts::Ipv4};
// In the order of Framing.
constexpr std::array<endpoint::Scheme, 2> kSchemes{{{"tcp", kListener}, {"rtu+tcp", kListener}}};

} // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string* error) {
    const auto url = endpoint::parseUrl(text, kSchemes, error);
    if (!url)
        return std::nullopt;
    return ListenAddress{static_cast<Framing>(url->scheme), url->endpoint.host,
                         static_cast<std::uint16_t>(url->endpoint.port)};
}

std::string toString(const ListenAddress& address) {
    return std::string(address.framing == Framing::ModbusTcp ? kModbusTcp : kRtuOverTcp) +
           address.host + ":" + std::to_string(address.port);
}

} // namespace zarvell::sim
