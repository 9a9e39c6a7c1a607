// SPDX-License-Identifier: MIT
#include "BrokerUrl.h"

#include <charconv>

namespace zarvellbridge {

std::string BrokerUrl::endpoint() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<BrokerUrl> parseBrokerUrl(std::string_view text, std::string* error) {
    BrokerUrl url;
    std::string_view rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        rest = text.substr(8);
        url.tls = true;
        url.port = 8883;
    } else {
        *error = "url must start with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    std::string_view portText;
    bool hasPort = false;
    if (rest.starts_with("[")) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            *error = "url has an IPv6 address without its closing ']'";
            return std::nullopt;
        }
        url.host = std::string(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                *error = "url has text after the host";
                return std::nullopt;
            }
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        const auto colon = rest.find(':');
        url.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        } else if (rest.find_first_of("/?#@") != std::string_view::npos) {
            *error = "url must be mqtt[s]://HOST[:PORT] without a path or user";
            return std::nullopt;
        }
    }
    if (url.host.empty() || url.host.find_first_of("/?#@ ") != std::string::npos) {
        *error = "url must be mqtt[s]://HOST[:PORT]";
        return std::nullopt;
    }
    if (hasPort) {
        int port = 0;
        const auto [end, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
            port < 1 || port > 65535) {
            *error = "url has a port that is not 1-65535";
            return std::nullopt;
        }
        url.port = port;
    }
    return url;
}

} // namespace zarvellbridge
