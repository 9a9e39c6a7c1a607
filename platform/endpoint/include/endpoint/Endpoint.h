// SPDX-License-Identifier: MIT
// HOST[:PORT] and SCHEME://HOST[:PORT], read by one set of rules for every program of this tree:
// the library's network devices and the port file that names them, the gateway's listeners, the
// bridge's broker and the simulator's listener. Each caller says what it takes (its schemes, their
// default ports, numeric addresses only, port 0); how a host and a port are written, and what is
// said when they are not, is decided here.
//
// A host is a name (letters, digits, '-' and '_' in dot-separated labels), an IPv4 address in
// dotted decimal, or an IPv6 address in brackets ("[::1]:502"). An IPv6 address may carry a zone
// ("[fe80::1%eth0]") where names are taken too, since the resolver understands it; a numeric
// listener binds with the address alone and refuses it. A port is 1-65535 (0 too where a
// listener takes any free port), in decimal digits without sign or leading zero, and nothing
// follows it. An empty host is never taken: 0.0.0.0 or [::] say "every address" explicitly.
#ifndef ENDPOINT_ENDPOINT_H
#define ENDPOINT_ENDPOINT_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace endpoint {

enum class HostKind { Name, Ipv4, Ipv6 };

enum class Hosts {
    Any,     // names and addresses: a client, which resolves them
    Numeric, // IPv4 or IPv6 addresses: a listener binds to one
    Ipv4,    // IPv4 addresses only
};

struct Rules {
    int defaultPort = 0;   // taken when no port is written; 0: the port must be written
    bool portZero = false; // ":0" is taken (a listener's "any free port")
    Hosts hosts = Hosts::Any;
    bool slashEnd = false; // one '/' after HOST[:PORT] is taken and dropped ("mqtt://host/")
};

struct Endpoint {
    std::string host; // without brackets; an IPv6 zone stays on ("fe80::1%eth0")
    HostKind kind = HostKind::Name;
    int port = 0;

    // "gw:502", "10.0.0.1:502", "[::1]:502": as messages name it, and as it parses back.
    std::string hostPort() const;
};

// One scheme a caller takes, e.g. {"tcp", {502}} for tcp://HOST[:PORT].
struct Scheme {
    std::string_view name;
    Rules rules;
};

struct Url {
    std::size_t scheme = 0; // which of the caller's schemes
    Endpoint endpoint;
};

// nullopt with a one-line message in *error (when error is not null) that quotes the text and
// says what is wrong: "\"tcp://a]b:502\": the host \"a]b\" holds \"]\": ...".
std::optional<Endpoint> parseHostPort(std::string_view text, const Rules& rules,
                                      std::string* error);
std::optional<Url> parseUrl(std::string_view text, std::span<const Scheme> schemes,
                            std::string* error);

// HOST:PORT as messages name it and as it parses back, an IPv6 address in brackets.
std::string hostPort(std::string_view host, int port);

// What a host (unbracketed, no port: a TLS server name) is, or nullopt when it is neither a name
// nor an address by the rules above.
std::optional<HostKind> hostKind(std::string_view host);

} // namespace endpoint

#endif
