// SPDX-License-Identifier: MIT
// HOST[:PORT] and the URL forms, under each kind of rules its callers give: every text ends in
// an endpoint or a one-line message without a control character, and an endpoint, written back
// as HOST:PORT, reads as the same endpoint again.
//
// Input: byte 0 picks the rules (a client, a numeric listener, an IPv4 listener, a broker URL);
// the rest is the text.
#include <endpoint/Endpoint.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using endpoint::Hosts;
using endpoint::Scheme;

constexpr std::array<std::array<Scheme, 2>, 4> kCallers{{
    {{{"tcp", {.defaultPort = 502}}, {"rtu+tcp", {}}}},
    {{{"tcp", {.portZero = true, .hosts = Hosts::Numeric}},
      {"mbaps", {.defaultPort = 802, .portZero = true, .hosts = Hosts::Numeric}}}},
    {{{"tcp", {.portZero = true, .hosts = Hosts::Ipv4}}, {"rtu+tcp", {.hosts = Hosts::Ipv4}}}},
    {{{"mqtt", {.defaultPort = 1883, .slashEnd = true}},
      {"mqtts", {.defaultPort = 8883, .slashEnd = true}}}},
}};

void checkOneLine(const std::string& message) {
    if (message.empty())
        __builtin_trap();
    for (const char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto& schemes = kCallers[data[0] % kCallers.size()];
    std::string error;
    const auto url = endpoint::parseUrl(text, schemes, &error);
    if (!url) {
        checkOneLine(error);
    } else {
        const endpoint::Endpoint& first = url->endpoint;
        endpoint::Rules again = schemes[url->scheme].rules;
        again.defaultPort = 0;
        const auto second = endpoint::parseHostPort(first.hostPort(), again, &error);
        if (!second || second->host != first.host || second->port != first.port ||
            second->kind != first.kind)
            __builtin_trap();
    }
    if (const auto bare = endpoint::parseHostPort(text, schemes[0].rules, &error); !bare)
        checkOneLine(error);
    (void)endpoint::hostKind(text);
    return 0;
}
