// SPDX-License-Identifier: MIT
#include "NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <endpoint/Endpoint.h>

#include <array>
#include <charconv>
#include <cstring>

namespace zarvell::gateway {

namespace {

std::optional<int> parseNumber(std::string_view text, int most) {
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0 || value > most)
        return std::nullopt;
    return value;
}

// A listener binds to a numeric address (no names, no zone); port 0 takes any free port.
constexpr endpoint::Rules kListener{.portZero = true, .hosts = endpoint::Hosts::Numeric};
constexpr std::array<endpoint::Scheme, 1> kTcpOnly{{{"tcp", kListener}}};
constexpr std::array<endpoint::Scheme, 2> kListenSchemes{{
    {"tcp", kListener},
    {"mbaps", {.defaultPort = kMbapsPort, .portZero = true, .hosts = endpoint::Hosts::Numeric}},
}};

// The endpoint as parsed holds a numeric address of its kind, which inet_pton takes.
NetAddress addressOf(const endpoint::Endpoint& where) {
    NetAddress out;
    const auto port = htons(static_cast<std::uint16_t>(where.port));
    if (where.kind == endpoint::HostKind::Ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        out.length = sizeof(sockaddr_in6);
        inet_pton(AF_INET6, where.host.c_str(), &v6->sin6_addr);
        return out;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = port;
    out.length = sizeof(sockaddr_in);
    inet_pton(AF_INET, where.host.c_str(), &v4->sin_addr);
    return out;
}

bool inRange(const std::uint8_t* address, const AddressRange& range) {
    const int whole = range.prefix / 8;
    if (std::memcmp(address, range.bytes, static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = range.prefix % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (address[whole] & mask) == (range.bytes[whole] & mask);
}

} // namespace

std::optional<NetAddress> parseTcpUrl(std::string_view url, std::string* error) {
    const auto parsed = endpoint::parseUrl(url, kTcpOnly, error);
    if (!parsed)
        return std::nullopt;
    return addressOf(parsed->endpoint);
}

std::optional<ListenAddress> parseListenUrl(std::string_view url, std::string* error) {
    const auto parsed = endpoint::parseUrl(url, kListenSchemes, error);
    if (!parsed)
        return std::nullopt;
    return ListenAddress{addressOf(parsed->endpoint), parsed->scheme == 1};
}

std::string listenUrl(const ListenAddress& listen) {
    return (listen.secure ? "mbaps://" : "tcp://") + hostPort(listen.address);
}

std::string hostPort(const NetAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return endpoint::hostPort(text, ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return endpoint::hostPort(text, ntohs(v4->sin_port));
}

std::string tcpUrl(const NetAddress& address) {
    return "tcp://" + hostPort(address);
}

std::optional<AddressRange> parseAddressRange(std::string_view text, std::string* error) {
    auto bad = [&]() -> std::optional<AddressRange> {
        if (error)
            *error = "must be a numeric address or ADDR/PREFIX (e.g. 10.0.0.0/8), not '" +
                     std::string(text) + "'";
        return std::nullopt;
    };
    AddressRange range;
    const auto slash = text.find('/');
    const std::string host(text.substr(0, slash));
    const bool v6 = host.find(':') != std::string::npos;
    range.family = v6 ? AF_INET6 : AF_INET;
    const int bits = v6 ? 128 : 32;
    if (inet_pton(range.family, host.c_str(), range.bytes) != 1)
        return bad();
    range.prefix = bits;
    if (slash != std::string_view::npos) {
        const auto prefix = parseNumber(text.substr(slash + 1), bits);
        if (!prefix)
            return bad();
        range.prefix = *prefix;
    }
    return range;
}

bool isAllowed(const NetAddress& peer, const std::vector<AddressRange>& ranges) {
    std::uint8_t v4[4] = {};
    const std::uint8_t* v6 = nullptr;
    bool isV4 = false;
    if (peer.storage.ss_family == AF_INET) {
        std::memcpy(v4, &reinterpret_cast<const sockaddr_in*>(&peer.storage)->sin_addr, 4);
        isV4 = true;
    } else {
        v6 = reinterpret_cast<const sockaddr_in6*>(&peer.storage)->sin6_addr.s6_addr;
        // An IPv4 client on an IPv6 socket: ::ffff:a.b.c.d.
        static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(v6, kMapped, sizeof kMapped) == 0) {
            std::memcpy(v4, v6 + 12, 4);
            isV4 = true;
        }
    }
    if (isV4 && v4[0] == 127)
        return true;
    static constexpr std::uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (!isV4 && std::memcmp(v6, kLoopback6, 16) == 0)
        return true;
    for (const AddressRange& range : ranges) {
        if (range.family == AF_INET && isV4 && inRange(v4, range))
            return true;
        if (range.family == AF_INET6 && !isV4 && inRange(v6, range))
            return true;
    }
    return false;
}

} // namespace zarvell::gateway
