// SPDX-License-Identifier: MIT
#include <diosim/ListenAddress.h>

#include <arpa/inet.h>

namespace diosim {

namespace {

constexpr const char* kModbusTcp = "tcp://";
constexpr const char* kRtuOverTcp = "rtu+tcp://";

} // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string* error) {
    auto failed = [&](const std::string& why) -> std::optional<ListenAddress> {
        if (error) {
            *error = "'" + text + "': " + why;
        }
        return std::nullopt;
    };
    ListenAddress address;
    std::string rest;
    if (text.rfind(kModbusTcp, 0) == 0) {
        address.framing = Framing::ModbusTcp;
        rest = text.substr(std::string(kModbusTcp).size());
    } else if (text.rfind(kRtuOverTcp, 0) == 0) {
        address.framing = Framing::RtuOverTcp;
        rest = text.substr(std::string(kRtuOverTcp).size());
    } else {
        return failed("must be tcp://ADDR:PORT or rtu+tcp://ADDR:PORT");
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
        return failed("needs a port, e.g. 127.0.0.1:1502");
    }
    address.host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    in_addr unused{};
    if (inet_pton(AF_INET, address.host.c_str(), &unused) != 1) {
        return failed("ADDR must be a numeric IPv4 address such as 127.0.0.1");
    }
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535) {
        return failed("PORT must be 0-65535 (0: any free port)");
    }
    address.port = static_cast<std::uint16_t>(std::stoul(port));
    return address;
}

std::string toString(const ListenAddress& address) {
    return std::string(address.framing == Framing::ModbusTcp ? kModbusTcp : kRtuOverTcp) +
           address.host + ":" + std::to_string(address.port);
}

} // namespace diosim
