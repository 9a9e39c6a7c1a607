// SPDX-License-Identifier: MIT
#include "endpoint/Endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace endpoint {

namespace {

constexpr std::size_t kMaxName = 253;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxZone = 15; // an interface name (IFNAMSIZ - 1)
constexpr int kMaxPort = 65535;

// The text as a message quotes it: on one line, every byte that is not printable ASCII spelled
// out, so that no control character reaches a terminal or a journal.
std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNameCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// inet_pton reads up to a NUL; the text goes on past it.
bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

bool isIpv4(std::string_view text) {
    if (hasNul(text))
        return false;
    in_addr unused{};
    return inet_pton(AF_INET, std::string(text).c_str(), &unused) == 1;
}

bool isIpv6(std::string_view text) {
    if (hasNul(text))
        return false;
    in6_addr unused{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &unused) == 1;
}

// Why an unbracketed host is neither a name nor an IPv4 address; empty when it is one of them.
std::string hostFault(std::string_view host) {
    if (host.empty())
        return "no host";
    const std::string named = "the host " + quoted(host);
    if (std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; }))
        return isIpv4(host) ? "" : named + " is not an IPv4 address (four numbers 0-255 with dots)";
    if (const auto bad = std::find_if_not(host.begin(), host.end(),
                                          [](char c) { return isNameCharacter(c) || c == '.'; });
        bad != host.end())
        return named + " holds " + quoted(std::string_view(&*bad, 1)) +
               ": a host is a name (letters, digits, '-', '_', parts between dots) or an address";
    if (host.size() > kMaxName)
        return named + " is longer than 253 characters";
    std::string_view labels = host;
    if (labels.size() > 1 && labels.ends_with('.'))
        labels.remove_suffix(1); // "gw.plant." names the same host as "gw.plant"
    for (std::size_t start = 0; start <= labels.size();) {
        const std::size_t end = std::min(labels.find('.', start), labels.size());
        const std::string_view label = labels.substr(start, end - start);
        if (label.empty())
            return named + " has an empty part between dots";
        if (label.size() > kMaxLabel)
            return named + " has a part longer than 63 characters";
        if (label.front() == '-' || label.back() == '-')
            return named + " has a part that begins or ends with '-'";
        start = end + 1;
    }
    return "";
}

// The inside of "[...]": an IPv6 address with an optional zone. Empty when it is one.
std::string bracketFault(std::string_view inside, const Rules& rules) {
    if (inside.empty())
        return "no address in the brackets";
    const std::size_t percent = inside.find('%');
    const std::string_view address = inside.substr(0, percent);
    if (!isIpv6(address))
        return quoted("[" + std::string(inside) + "]") +
               " is not an IPv6 address (only an IPv6 address goes in brackets)";
    if (rules.hosts == Hosts::Ipv4)
        return "the address " + quoted("[" + std::string(inside) + "]") +
               " must be a numeric IPv4 address here (e.g. 127.0.0.1)";
    if (percent == std::string_view::npos)
        return "";
    const std::string_view zone = inside.substr(percent + 1);
    if (zone.empty() || zone.size() > kMaxZone ||
        !std::all_of(zone.begin(), zone.end(),
                     [](char c) { return isNameCharacter(c) || c == '.'; }))
        return "the zone " + quoted(inside.substr(percent)) + " is not an interface name or number";
    if (rules.hosts != Hosts::Any)
        return "the zone " + quoted(inside.substr(percent)) +
               " is not taken here: give the address alone";
    return "";
}

std::string portFault(std::string_view port, const Rules& rules) {
    if (port.empty())
        return "no port after ':'";
    const std::string range = rules.portZero ? "0-65535 in decimal digits (0: any free port)"
                                             : "1-65535 in decimal digits";
    const bool digits = std::all_of(port.begin(), port.end(), isDigit);
    if (digits && port.size() > 1 && port.front() == '0')
        return "the port " + quoted(port) + " has a leading zero";
    int value = 0;
    if (digits && port.size() <= 5)
        for (const char c : port)
            value = value * 10 + (c - '0');
    if (!digits || port.size() > 5 || value > kMaxPort || (value == 0 && !rules.portZero))
        return "the port must be " + range + ", not " + quoted(port);
    return "";
}

std::string form(std::string_view scheme, const Rules& rules) {
    std::string text(scheme);
    if (!text.empty())
        text += "://";
    text += rules.hosts == Hosts::Any ? "HOST" : "ADDR";
    text += rules.defaultPort != 0 ? "[:PORT]" : ":PORT";
    return text;
}

// HOST[:PORT] in rest; whole is the text the caller was given, which messages quote.
std::optional<Endpoint> parseAuthority(std::string_view whole, std::string_view rest,
                                       const Rules& rules, std::string_view scheme,
                                       std::string* error) {
    auto failed = [&](const std::string& why) -> std::optional<Endpoint> {
        if (error)
            *error = quoted(whole) + ": " + why;
        return std::nullopt;
    };
    if (rules.slashEnd && rest.ends_with('/'))
        rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos)
        return failed("a user name or password is not written in the address");
    Endpoint out;
    std::string_view tail; // what follows the host
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return failed("'[' without its ']'");
        const std::string_view inside = rest.substr(1, close - 1);
        if (const std::string why = bracketFault(inside, rules); !why.empty())
            return failed(why);
        out.host = std::string(inside);
        out.kind = HostKind::Ipv6;
        tail = rest.substr(close + 1);
    } else {
        const std::size_t end = rest.find_first_of(":/?#");
        const std::string_view host = rest.substr(0, end);
        tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (tail.starts_with(':') && tail.find(':', 1) != std::string_view::npos) {
            // Unbracketed IPv6: say how it is written, from the text itself.
            const std::size_t last = rest.rfind(':');
            const std::string_view port = rest.substr(last + 1);
            if (!port.empty() && std::all_of(port.begin(), port.end(), isDigit) &&
                isIpv6(rest.substr(0, last)))
                return failed("an IPv6 address goes in brackets: [" +
                              std::string(rest.substr(0, last)) + "]:" + std::string(port));
            if (isIpv6(rest))
                return failed("an IPv6 address goes in brackets: [" + std::string(rest) + "]");
            return failed("more than one ':' (an IPv6 address goes in brackets)");
        }
        if (const std::string why = hostFault(host); !why.empty())
            return failed(why);
        out.host = std::string(host);
        out.kind = isIpv4(host) ? HostKind::Ipv4 : HostKind::Name;
        if (out.kind == HostKind::Name && rules.hosts != Hosts::Any)
            return failed("the host " + quoted(host) + " must be a numeric " +
                          (rules.hosts == Hosts::Ipv4 ? "IPv4 address here (e.g. 127.0.0.1)"
                                                      : "address here (e.g. 127.0.0.1 or [::1])"));
    }
    if (tail.empty()) {
        if (rules.defaultPort == 0)
            return failed("needs a port: " + form(scheme, rules));
        out.port = rules.defaultPort;
        return out;
    }
    if (tail.front() != ':') {
        if (tail.find_first_of("/?#") == 0)
            return failed("nothing may follow HOST[:PORT], not " + quoted(tail));
        return failed("only :PORT may follow ']', not " + quoted(tail));
    }
    std::string_view port = tail.substr(1);
    if (const std::size_t junk = port.find_first_of("/?#"); junk != std::string_view::npos)
        return failed("nothing may follow HOST[:PORT], not " + quoted(port.substr(junk)));
    if (const std::string why = portFault(port, rules); !why.empty())
        return failed(why);
    for (const char c : port)
        out.port = out.port * 10 + (c - '0');
    return out;
}

// "tcp://HOST[:PORT] or rtu+tcp://HOST:PORT": what a text of another scheme is told to be.
std::string forms(std::span<const Scheme> schemes) {
    std::string text;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        if (i > 0)
            text += i + 1 == schemes.size() ? " or " : ", ";
        text += form(schemes[i].name, schemes[i].rules);
    }
    return text;
}

} // namespace

std::string hostPort(std::string_view host, int port) {
    const bool ipv6 = host.find(':') != std::string_view::npos;
    return (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

std::string Endpoint::hostPort() const {
    return endpoint::hostPort(host, port);
}

std::optional<Endpoint> parseHostPort(std::string_view text, const Rules& rules,
                                      std::string* error) {
    return parseAuthority(text, text, rules, {}, error);
}

std::optional<Url> parseUrl(std::string_view text, std::span<const Scheme> schemes,
                            std::string* error) {
    const std::size_t separator = text.find("://");
    if (separator != std::string_view::npos) {
        const std::string_view name = text.substr(0, separator);
        for (std::size_t i = 0; i < schemes.size(); ++i) {
            if (schemes[i].name != name)
                continue;
            auto found =
                parseAuthority(text, text.substr(separator + 3), schemes[i].rules, name, error);
            if (!found)
                return std::nullopt;
            return Url{i, std::move(*found)};
        }
    }
    if (error)
        *error = quoted(text) + ": must be " + forms(schemes);
    return std::nullopt;
}

std::optional<HostKind> hostKind(std::string_view host) {
    if (isIpv6(host))
        return HostKind::Ipv6;
    if (!hostFault(host).empty())
        return std::nullopt;
    return isIpv4(host) ? HostKind::Ipv4 : HostKind::Name;
}

} // namespace endpoint
