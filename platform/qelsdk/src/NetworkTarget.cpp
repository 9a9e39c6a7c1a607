// SPDX-License-Identifier: MIT
#include "NetworkTarget.h"

#include "ErrorRecord.h"

#include <charconv>

namespace qelsdk::detail {

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRtuTcp = "rtu+tcp://";
constexpr std::string_view kMbaps = "mbaps://";
constexpr int kMbapsPort = 802;

Error malformed(std::string_view device, const char* why) {
    return failure(ErrorCode::InvalidConnectionString,
                   "invalid network device \"" + std::string(device) + "\": " + why);
}

} // namespace

std::string NetworkTarget::name() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isNetworkDevice(std::string_view device) {
    return device.starts_with(kTcp) || device.starts_with(kRtuTcp) || isSecureDevice(device);
}

bool isSecureDevice(std::string_view device) {
    return device.starts_with(kMbaps);
}

Outcome<NetworkTarget> parseNetworkTarget(std::string_view device) {
    NetworkTarget target;
    std::string_view rest;
    if (device.starts_with(kTcp)) {
        rest = device.substr(kTcp.size());
    } else if (device.starts_with(kMbaps)) {
        target.secure = true;
        target.port = kMbapsPort;
        rest = device.substr(kMbaps.size());
    } else if (device.starts_with(kRtuTcp)) {
        target.framing = NetworkTarget::Framing::Rtu;
        rest = device.substr(kRtuTcp.size());
    } else {
        return malformed(device,
                         "expected tcp://HOST[:PORT], rtu+tcp://HOST:PORT or mbaps://HOST[:PORT]");
    }
    std::string_view host = rest;
    std::string_view port;
    bool hasPort = false;
    if (rest.starts_with("[")) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return malformed(device, "unclosed [");
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return malformed(device, "expected :PORT after ]");
            }
            port = after.substr(1);
            hasPort = true;
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        hasPort = true;
        if (host.find(':') != std::string_view::npos) {
            return malformed(device, "an IPv6 address goes in brackets");
        }
    }
    if (host.empty() || host.find_first_of("/ \t[]") != std::string_view::npos) {
        return malformed(device, "no host");
    }
    target.host = std::string(host);
    if (!hasPort) {
        if (target.framing == NetworkTarget::Framing::Rtu) {
            return malformed(device, "rtu+tcp needs a port");
        }
        return target;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || number < 1 ||
        number > 65535) {
        return malformed(device, "the port must be 1-65535");
    }
    target.port = number;
    return target;
}

} // namespace qelsdk::detail
