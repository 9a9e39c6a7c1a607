// SPDX-License-Identifier: MIT
// mqtt://HOST[:PORT] (1883 by default) or mqtts://HOST[:PORT] (8883, with TLS).
#ifndef ZARVELL_BRIDGE_BROKER_URL_H
#define ZARVELL_BRIDGE_BROKER_URL_H

#include <optional>
#include <string>
#include <string_view>

namespace zarvell::bridge {

struct BrokerUrl {
    std::string host; // without brackets for IPv6
    int port = 1883;
    bool tls = false;

    // "HOST:PORT" as messages name the broker ("[::1]:1883" for IPv6).
    std::string endpoint() const;
};

// nullopt with *error set when the text is none of the two forms.
std::optional<BrokerUrl> parseBrokerUrl(std::string_view text, std::string* error);

} // namespace zarvell::bridge

#endif
