// SPDX-License-Identifier: MIT
#include "profiles/NetworkDevice.h"

#include <array>

namespace qelsdk::config {

namespace {

// In the order of NetworkDevice::Scheme.
constexpr std::array<endpoint::Scheme, 3> kSchemes{{
    {"tcp", {.defaultPort = 502}},
    {"rtu+tcp", {}}, // a device server's port is its own choice: there is no default
    {"mbaps", {.defaultPort = 802}},
}};

} // namespace

std::optional<NetworkDevice> parseNetworkDevice(std::string_view device, std::string* error) {
    auto url = endpoint::parseUrl(device, kSchemes, error);
    if (!url)
        return std::nullopt;
    return NetworkDevice{static_cast<NetworkDevice::Scheme>(url->scheme), std::move(url->endpoint)};
}

} // namespace qelsdk::config
