// SPDX-License-Identifier: MIT
#include "NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace gateway {

namespace {

std::optional<int> parseNumber(std::string_view text, int most) {
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0 || value > most)
        return std::nullopt;
    return value;
}

bool setHost(std::string_view host, int port, NetAddress& out) {
    const std::string text(host);
    if (host.find(':') != std::string_view::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        out.length = sizeof(sockaddr_in6);
        return inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    out.length = sizeof(sockaddr_in);
    return inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1;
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
    auto bad = [&](const std::string& why) -> std::optional<NetAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    constexpr std::string_view kScheme = "tcp://";
    if (!url.starts_with(kScheme))
        return bad("must be tcp://ADDR:PORT, not '" + std::string(url) + "'");
    std::string_view rest = url.substr(kScheme.size());
    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || rest.substr(close + 1).find(':') != 0)
            return bad("an IPv6 address goes in brackets: tcp://[::1]:PORT");
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 2);
    } else {
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return bad("needs a port: tcp://ADDR:PORT");
        host = rest.substr(0, colon);
        if (host.find(':') != std::string_view::npos)
            return bad("an IPv6 address goes in brackets: tcp://[::1]:PORT");
        rest = rest.substr(colon + 1);
    }
    const auto port = parseNumber(rest, 65535);
    if (!port)
        return bad("port must be 0-65535, not '" + std::string(rest) + "'");
    NetAddress address;
    if (!setHost(host, *port, address))
        return bad("the address must be numeric (e.g. 127.0.0.1 or [::1]), not '" +
                   std::string(host) + "'");
    return address;
}

std::optional<ListenAddress> parseListenUrl(std::string_view url, std::string* error) {
    constexpr std::string_view kSecure = "mbaps://";
    if (!url.starts_with(kSecure)) {
        auto plain = parseTcpUrl(url, error);
        if (!plain && error && !url.starts_with("tcp://"))
            *error =
                "must be tcp://ADDR:PORT or mbaps://ADDR[:PORT], not '" + std::string(url) + "'";
        if (!plain)
            return std::nullopt;
        return ListenAddress{*plain, false};
    }
    std::string rest(url.substr(kSecure.size()));
    // The port may be left out: ADDR, or [V6] with nothing after the bracket.
    const bool bracketed = rest.starts_with('[');
    const bool hasPort =
        bracketed ? rest.find("]:") != std::string::npos : rest.find(':') != std::string::npos;
    if (!hasPort)
        rest += ":" + std::to_string(kMbapsPort);
    std::string why;
    auto address = parseTcpUrl("tcp://" + rest, &why);
    if (!address) {
        if (error) {
            // Said in the scheme the user wrote.
            for (std::size_t at = why.find("tcp://"); at != std::string::npos;
                 at = why.find("tcp://", at + 8))
                why.replace(at, 6, "mbaps://");
            *error = why;
        }
        return std::nullopt;
    }
    return ListenAddress{*address, true};
}

std::string listenUrl(const ListenAddress& listen) {
    return (listen.secure ? "mbaps://" : "tcp://") + hostPort(listen.address);
}

std::string hostPort(const NetAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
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

} // namespace gateway
