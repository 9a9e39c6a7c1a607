// SPDX-License-Identifier: MIT
// What the gateway parses itself for Modbus over TLS: the role extension's DER value, the roles
// file (every mistake with its place) and the rights it grants, and mbaps:// listener URLs.
#include "NetAddress.h"
#include "RolesFile.h"

#include <mbaps/RoleExtension.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

namespace zarvell::gateway::test {
namespace {

using Der = std::vector<std::uint8_t>;

Der utf8String(const std::string& text) {
    Der der{0x0C, static_cast<std::uint8_t>(text.size())};
    for (const char c : text)
        der.push_back(static_cast<std::uint8_t>(c));
    return der;
}

TEST(RoleExtension, TakesOneWellFormedUtf8StringAndNothingElse) {
    Der longForm{0x0C, 0x81, 0x80};
    longForm.resize(3 + 0x80, 'a');
    Der notShortest{0x0C, 0x81, 0x05, 'a', 'd', 'm', 'i', 'n'};
    struct Case {
        const char* what;
        Der der;
        std::optional<std::string> role;
    };
    const Case cases[] = {
        {"operator", utf8String("operator"), "operator"},
        {"UTF-8",
         utf8String("B\xC3\xBC"
                    "ro"),
         "B\xC3\xBC"
         "ro"},
        {"long form of 128 bytes", longForm, std::string(128, 'a')},
        {"empty", utf8String(""), std::nullopt},
        {"nothing", {}, std::nullopt},
        {"a PrintableString", {0x13, 0x02, 'o', 'p'}, std::nullopt},
        {"length beyond the value", {0x0C, 0x09, 'o', 'p'}, std::nullopt},
        {"bytes after the value", {0x0C, 0x01, 'o', 'p'}, std::nullopt},
        {"indefinite length", {0x0C, 0x80, 'o', 0, 0}, std::nullopt},
        {"long form where short would do", notShortest, std::nullopt},
        {"length of 5 bytes", {0x0C, 0x85, 0, 0, 0, 0, 1, 'o'}, std::nullopt},
        {"overlong UTF-8", utf8String("\xC0\xAF"), std::nullopt},
        {"a surrogate", utf8String("\xED\xA0\x80"), std::nullopt},
        {"cut UTF-8", utf8String("op\xE2\x82"), std::nullopt},
        {"a newline", utf8String("op\nadmin"), std::nullopt},
        {"a C1 control", utf8String("op\xC2\x85"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(mbaps::parseRoleValue(c.der, &why), c.role);
        EXPECT_EQ(why.empty(), c.role.has_value()) << why;
    }
}

TEST(RolesFile, GrantsEachRoleItsFunctionsAndUnits) {
    const auto policy = parseRolesFile(R"(default-role = "viewer"
[roles.viewer]
functions = ["read"]
[roles.operator]
functions = ["read", "write", 23]
units = [0, 2]
)",
                                       "roles.toml");
    ASSERT_TRUE(policy) << policy.error();
    struct Case {
        const char* role;
        std::uint8_t function;
        int unit;
        bool allowed;
    };
    const Case cases[] = {
        {"viewer", 1, 9, true},    {"viewer", 4, 2, true},    {"viewer", 5, 2, false},
        {"viewer", 16, 2, false},  {"viewer", 23, 2, false},  {"operator", 15, 2, true},
        {"operator", 23, 2, true}, {"operator", 6, 3, false}, {"operator", 5, 0, true},
        {"operator", 8, 2, false}, {"stranger", 1, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy->allows(c.role, c.function, c.unit), c.allowed)
            << c.role << " function " << int{c.function} << " unit " << c.unit;
    EXPECT_EQ(policy->roleFor(std::nullopt), "viewer");
    EXPECT_EQ(policy->roleFor("operator"), "operator");
    const auto strict = parseRolesFile("[roles.a]\nfunctions = [1]\n", "roles.toml");
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->roleFor(std::nullopt), std::nullopt) << "no default: refused";
}

TEST(RolesFile, RefusesEveryMistakeWithItsPlace) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[roles.a]\nfunctions = [1]\nunit = [2]\n",
         "roles.toml:3:1: unknown key '[roles.a] unit'"},
        {"defaultrole = \"a\"\n[roles.a]\nfunctions = [1]\n", "roles.toml:1:1: unknown key"},
        {"default-role = \"b\"\n[roles.a]\nfunctions = [1]\n",
         "roles.toml:1:16: default-role \"b\" has no table [roles.b]"},
        {"[roles.a]\nfunctions = [0]\n", "roles.toml:2:14: [roles.a] functions 0 is not a "
                                         "function code 1-127"},
        {"[roles.a]\nfunctions = [\"wrote\"]\n", "roles.toml:2:14: [roles.a] functions \"wrote\""},
        {"[roles.a]\nfunctions = 3\n", "roles.toml:2:13: [roles.a] functions must be a list"},
        {"[roles.a]\nfunctions = []\n", "roles.toml:2:13: [roles.a] functions is empty"},
        {"[roles.a]\nfunctions = [1]\nunits = [248]\n",
         "roles.toml:3:10: [roles.a] units 248 is not a unit 0-247"},
        {"[roles.a]\nunits = [1]\n", "[roles.a] has no functions"},
        {"[roles]\n", "no roles"},
        {"[roles.a]\nfunctions = [1\n", "roles.toml:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto policy = parseRolesFile(c.text, "roles.toml");
        ASSERT_FALSE(policy);
        EXPECT_NE(policy.error().find(c.message), std::string::npos) << policy.error();
    }
}

TEST(ListenUrl, TakesMbapsWithPort802ByDefault) {
    const struct {
        const char* url;
        bool secure;
        int port; // 0: refused
    } cases[] = {
        {"mbaps://127.0.0.1", true, 802},      {"mbaps://127.0.0.1:8802", true, 8802},
        {"mbaps://[::1]", true, 802},          {"mbaps://[::1]:0", true, 0},
        {"tcp://127.0.0.1:1502", false, 1502}, {"mbaps://host.example", true, -1},
        {"mbap://127.0.0.1", false, -1},       {"tcp://127.0.0.1", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string why;
        const auto listen = parseListenUrl(c.url, &why);
        ASSERT_EQ(listen.has_value(), c.port >= 0) << why;
        if (!listen)
            continue;
        EXPECT_EQ(listen->secure, c.secure);
        const auto& storage = listen->address.storage;
        const int port = storage.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
        EXPECT_EQ(port, c.port);
    }
}

} // namespace
} // namespace zarvell::gateway::test
