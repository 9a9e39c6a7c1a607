// SPDX-License-Identifier: MIT
#include <endpoint/Endpoint.h>

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace endpoint {
namespace {

// The kinds of callers there are: a client that resolves names, a listener that binds to a
// numeric address, one that binds IPv4 only, and a broker URL that may end in '/'.
constexpr Scheme kClient[] = {{"tcp", {.defaultPort = 502}}, {"rtu+tcp", {}}};
constexpr Scheme kListener[] = {{"tcp", {.portZero = true, .hosts = Hosts::Numeric}}};
constexpr Scheme kIpv4[] = {{"tcp", {.portZero = true, .hosts = Hosts::Ipv4}}};
constexpr Scheme kBroker[] = {{"mqtt", {.defaultPort = 1883, .slashEnd = true}}};

struct Row {
    const char* text;
    std::span<const Scheme> schemes;
    const char* taken; // hostPort() of what is parsed, or nullptr when refused
    std::string said;  // the whole message when refused
};

const std::string kLong(64, 'a');

TEST(Url, TakesEveryWrittenFormAndSaysExactlyWhatIsWrongWithTheRest) {
    const Row rows[] = {
        {"tcp://gw", kClient, "gw:502", ""},
        {"tcp://gw.plant.example:1502", kClient, "gw.plant.example:1502", ""},
        {"tcp://GW_1.plant.:1", kClient, "GW_1.plant.:1", ""},
        {"tcp://10.0.0.5:65535", kClient, "10.0.0.5:65535", ""},
        {"tcp://[::1]:502", kClient, "[::1]:502", ""},
        {"tcp://[fe80::1%eth0]", kClient, "[fe80::1%eth0]:502", ""},
        {"tcp://0.0.0.0:0", kListener, "0.0.0.0:0", ""},
        {"tcp://[::]:1502", kListener, "[::]:1502", ""},
        {"mqtt://broker/", kBroker, "broker:1883", ""},

        {"tcp://", kClient, nullptr, R"("tcp://": no host)"},
        {"tcp://:502", kClient, nullptr, R"("tcp://:502": no host)"},
        {"tcp://gw:", kClient, nullptr, R"("tcp://gw:": no port after ':')"},
        {"tcp://gw:0", kClient, nullptr,
         R"("tcp://gw:0": the port must be 1-65535 in decimal digits, not "0")"},
        {"tcp://gw:65536", kClient, nullptr,
         R"("tcp://gw:65536": the port must be 1-65535 in decimal digits, not "65536")"},
        {"tcp://gw:+1", kClient, nullptr,
         R"("tcp://gw:+1": the port must be 1-65535 in decimal digits, not "+1")"},
        {"tcp://gw:0x10", kClient, nullptr,
         R"("tcp://gw:0x10": the port must be 1-65535 in decimal digits, not "0x10")"},
        {"tcp://gw:99999999999", kClient, nullptr,
         R"("tcp://gw:99999999999": the port must be 1-65535 in decimal digits, not "99999999999")"},
        {"tcp://gw:0502", kClient, nullptr,
         R"("tcp://gw:0502": the port "0502" has a leading zero)"},
        {"tcp://gw:502 ", kClient, nullptr,
         R"("tcp://gw:502 ": the port must be 1-65535 in decimal digits, not "502 ")"},
        {"tcp://gw:502/x", kClient, nullptr,
         R"("tcp://gw:502/x": nothing may follow HOST[:PORT], not "/x")"},
        {"tcp://gw?x", kClient, nullptr,
         R"("tcp://gw?x": nothing may follow HOST[:PORT], not "?x")"},
        {"mqtt://broker//", kBroker, nullptr,
         R"("mqtt://broker//": nothing may follow HOST[:PORT], not "/")"},
        {"tcp://a]b:502", kClient, nullptr,
         R"("tcp://a]b:502": the host "a]b" holds "]": a host is a name (letters, digits, '-', '_', )"
         R"(parts between dots) or an address)"},
        {"tcp://gw\a", kClient, nullptr,
         R"("tcp://gw\x07": the host "gw\x07" holds "\x07": a host is a name (letters, digits, )"
         R"('-', '_', parts between dots) or an address)"},
        {"tcp://a..b", kClient, nullptr,
         R"("tcp://a..b": the host "a..b" has an empty part between dots)"},
        {"tcp://-gw", kClient, nullptr,
         R"("tcp://-gw": the host "-gw" has a part that begins or ends with '-')"},
        {"tcp://300.1.2.3", kClient, nullptr,
         R"("tcp://300.1.2.3": the host "300.1.2.3" is not an IPv4 address (four numbers 0-255 )"
         R"(with dots))"},
        {"tcp://user@gw", kClient, nullptr,
         R"("tcp://user@gw": a user name or password is not written in the address)"},
        {"tcp://[::1", kClient, nullptr, R"("tcp://[::1": '[' without its ']')"},
        {"tcp://[::1]x", kClient, nullptr, R"("tcp://[::1]x": only :PORT may follow ']', not "x")"},
        {"tcp://[]:502", kClient, nullptr, R"("tcp://[]:502": no address in the brackets)"},
        {"tcp://[gw]:502", kClient, nullptr,
         R"("tcp://[gw]:502": "[gw]" is not an IPv6 address (only an IPv6 address goes in brackets))"},
        {"tcp://[fe80::1%]", kClient, nullptr,
         R"("tcp://[fe80::1%]": the zone "%" is not an interface name or number)"},
        {"tcp://::1:502", kClient, nullptr,
         R"("tcp://::1:502": an IPv6 address goes in brackets: [::1]:502)"},
        {"tcp://::1", kClient, nullptr, R"("tcp://::1": an IPv6 address goes in brackets: [::1])"},
        {"tcp://a:b:c", kClient, nullptr,
         R"("tcp://a:b:c": more than one ':' (an IPv6 address goes in brackets))"},
        {"rtu+tcp://gw", kClient, nullptr, R"("rtu+tcp://gw": needs a port: rtu+tcp://HOST:PORT)"},
        {"udp://gw:502", kClient, nullptr,
         R"("udp://gw:502": must be tcp://HOST[:PORT] or rtu+tcp://HOST:PORT)"},
        {"gw:502", kClient, nullptr,
         R"("gw:502": must be tcp://HOST[:PORT] or rtu+tcp://HOST:PORT)"},
        {"", kClient, nullptr, R"("": must be tcp://HOST[:PORT] or rtu+tcp://HOST:PORT)"},
        {"tcp://localhost:1502", kListener, nullptr,
         R"("tcp://localhost:1502": the host "localhost" must be a numeric address here )"
         R"((e.g. 127.0.0.1 or [::1]))"},
        {"tcp://[fe80::1%eth0]:1502", kListener, nullptr,
         R"("tcp://[fe80::1%eth0]:1502": the zone "%eth0" is not taken here: give the address )"
         R"(alone)"},
        {"tcp://127.0.0.1:65536", kListener, nullptr,
         R"("tcp://127.0.0.1:65536": the port must be 0-65535 in decimal digits (0: any free )"
         R"(port), not "65536")"},
        {"tcp://127.0.0.1", kListener, nullptr,
         R"("tcp://127.0.0.1": needs a port: tcp://ADDR:PORT)"},
        {"tcp://[::1]:1502", kIpv4, nullptr,
         R"("tcp://[::1]:1502": the address "[::1]" must be a numeric IPv4 address here )"
         R"((e.g. 127.0.0.1))"},
        {"tcp://localhost:1502", kIpv4, nullptr,
         R"("tcp://localhost:1502": the host "localhost" must be a numeric IPv4 address here )"
         R"((e.g. 127.0.0.1))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string error;
        const auto url = parseUrl(row.text, row.schemes, &error);
        if (row.taken) {
            ASSERT_TRUE(url) << error;
            EXPECT_EQ(url->endpoint.hostPort(), row.taken);
        } else {
            EXPECT_FALSE(url) << url->endpoint.hostPort();
            EXPECT_EQ(error, row.said);
        }
    }
}

TEST(Url, TellsTheSchemeTheHostKindAndTheLimitsOfANameApart) {
    std::string error;
    const auto rtu = parseUrl("rtu+tcp://[fd00::7]:4001", kClient, &error);
    ASSERT_TRUE(rtu) << error;
    EXPECT_EQ(rtu->scheme, 1U);
    EXPECT_EQ(rtu->endpoint.host, "fd00::7");
    EXPECT_EQ(rtu->endpoint.kind, HostKind::Ipv6);
    EXPECT_EQ(parseUrl("tcp://10.1.2.3", kClient, nullptr)->endpoint.kind, HostKind::Ipv4);
    EXPECT_EQ(parseUrl("tcp://10.1.2.gw", kClient, nullptr)->endpoint.kind, HostKind::Name);
    // A label of 63 characters and a name of 253 are the longest there are.
    const std::string label63(63, 'a');
    EXPECT_TRUE(parseUrl("tcp://" + label63, kClient, nullptr));
    EXPECT_FALSE(parseUrl("tcp://" + label63 + "a", kClient, &error));
    EXPECT_NE(error.find("has a part longer than 63 characters"), std::string::npos) << error;
    std::string name = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    EXPECT_TRUE(parseUrl("tcp://" + name, kClient, nullptr));
    EXPECT_FALSE(parseUrl("tcp://" + name + "b", kClient, &error));
    EXPECT_NE(error.find("is longer than 253 characters"), std::string::npos) << error;
}

TEST(Url, ANulInsideTheTextIsRefusedAndNeverWrittenOut) {
    // The system's address parser stops at a NUL; the text goes on after it.
    for (const std::string_view text :
         {std::string_view("tcp://[::1\0]:502", 16), std::string_view("tcp://::1\0:502", 14),
          std::string_view("tcp://[fe80::1\0%eth0]", 21)}) {
        std::string error;
        EXPECT_FALSE(parseUrl(text, kClient, &error)) << error;
        EXPECT_EQ(error.find('\0'), std::string::npos) << error;
    }
}

TEST(HostPort, TakesTheSameRulesWithoutAScheme) {
    std::string error;
    EXPECT_EQ(parseHostPort("[::1]:8883", {}, &error)->hostPort(), "[::1]:8883") << error;
    EXPECT_FALSE(parseHostPort("gw", {}, &error));
    EXPECT_EQ(error, R"("gw": needs a port: HOST:PORT)");
}

TEST(HostKindOf, ANameOrAnAddressWithoutBracketsOrPort) {
    EXPECT_EQ(hostKind("gw.plant"), HostKind::Name);
    EXPECT_EQ(hostKind("10.0.0.1"), HostKind::Ipv4);
    EXPECT_EQ(hostKind("fd00::1"), HostKind::Ipv6);
    for (const char* bad : {"", "gw plant", "[::1]", "gw:802", "gw/x", "10.0.0.256"})
        EXPECT_FALSE(hostKind(bad)) << bad;
}

} // namespace
} // namespace endpoint
