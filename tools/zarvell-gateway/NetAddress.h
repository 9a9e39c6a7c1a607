// SPDX-License-Identifier: MIT
// tcp://ADDR:PORT with a numeric address (IPv4, or IPv6 in brackets), as --listen and --metrics
// take it, mbaps://ADDR[:PORT] (Modbus over TLS, port 802 by default) as --listen also takes it,
// and the client address ranges --allow takes (CIDR).
#ifndef ZARVELL_GATEWAY_NET_ADDRESS_H
#define ZARVELL_GATEWAY_NET_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

namespace zarvell::gateway {

struct NetAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// nullopt with why in *error.
std::optional<NetAddress> parseTcpUrl(std::string_view url, std::string* error);
std::string tcpUrl(const NetAddress& address); // "tcp://127.0.0.1:1502", "tcp://[::1]:1502"

struct ListenAddress {
    NetAddress address;
    bool secure = false; // mbaps://: TLS with client certificates and roles
};
inline constexpr int kMbapsPort = 802;

// tcp://ADDR:PORT or mbaps://ADDR[:PORT]; nullopt with why in *error.
std::optional<ListenAddress> parseListenUrl(std::string_view url, std::string* error);
std::string listenUrl(const ListenAddress& listen); // "mbaps://0.0.0.0:802"
std::string hostPort(const NetAddress& address);    // "127.0.0.1:40312", "[::1]:40312"

struct AddressRange {
    int family = AF_INET;
    std::uint8_t bytes[16] = {};
    int prefix = 0;
};

// "10.0.0.0/8", "192.168.1.7" (a single host), "fd00::/8".
std::optional<AddressRange> parseAddressRange(std::string_view text, std::string* error);
// Loopback (127.0.0.0/8, ::1, and IPv4 loopback mapped into IPv6) is always allowed.
bool isAllowed(const NetAddress& peer, const std::vector<AddressRange>& ranges);

} // namespace zarvell::gateway

#endif
