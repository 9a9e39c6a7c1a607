// SPDX-License-Identifier: MIT
#include "BrokerUrl.h"

#include <endpoint/Endpoint.h>

#include <array>

namespace zarvell::bridge {

namespace {

// A broker's address as its users write it, a lone '/' after it included ("mqtt://host/").
constexpr std::array<endpoint::Scheme, 2> kSchemes{{
    {"mqtt", {.defaultPort = 1883, .slashEnd = true}},
    {"mqtts", {.defaultPort = 8883, .slashEnd = true}},
}};

} // namespace

std::string BrokerUrl::endpoint() const {
    return endpoint::hostPort(host, port);
}

std::optional<BrokerUrl> parseBrokerUrl(std::string_view text, std::string* error) {
    auto url = endpoint::parseUrl(text, kSchemes, error);
    if (!url)
        return std::nullopt;
    return BrokerUrl{std::move(url->endpoint.host), url->endpoint.port, url->scheme == 1};
}

} // namespace zarvell::bridge
