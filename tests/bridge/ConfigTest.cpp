// SPDX-License-Identifier: MIT
// The bridge's configuration: what a good file gives, and a bad one refused with its place.
#include "BridgeConfig.h"
#include "Topics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sys/stat.h>

namespace zarvell::bridge {
namespace {

constexpr const char* kMqtt = "[mqtt]\nurl = \"mqtt://broker.example\"\nclient-id = \"line1\"\n";
constexpr const char* kModule = "[[module]]\nname = \"press-7\"\nport = \"COM1:\"\n";

// zarvell-bridge(1)'s defaults, written out as a user would write them: a file that leaves them
// out is the same bridge. (A profile left out is the port file's, which has no spelling here.)
TEST(BridgeConfig, LeavingAKeyOutIsWritingTheDefaultTheManualGives) {
    const std::string minimal = std::string(kMqtt) + kModule;
    const std::string written = std::string(kMqtt) +
                                "topic-prefix = \"zarvell\"\nkeepalive-s = 30\ndiscovery = false\n"
                                "session-expiry-s = 3600\n"
                                "reconnect-min-ms = 1000\nreconnect-max-ms = 60000\n"
                                "[bridge]\nmissed-polls-offline = 3\n"
                                "retry-min-ms = 5000\nretry-max-ms = 60000\n"
                                "queue-limit = 100000\ncommand-timeout-ms = 5000\n" +
                                kModule +
                                "baud = 9600\nunit = 1\ndi = 8\ndo = 8\n"
                                "interval-ms = 200\ncapture-pulses = false\n";
    const auto left = parseBridgeConfig(minimal, "bridge.toml");
    const auto spelt = parseBridgeConfig(written, "bridge.toml");
    ASSERT_TRUE(left) << left.error();
    ASSERT_TRUE(spelt) << spelt.error();
    EXPECT_EQ(left->mqtt, spelt->mqtt);
    EXPECT_EQ(left->polling, spelt->polling);
    EXPECT_EQ(left->modules, spelt->modules);
    ASSERT_EQ(left->modules.size(), 1u);
    EXPECT_FALSE(left->modules[0].profile) << "no profile of its own: the port file's";
}

// What a minimal file's bridge publishes under, and where it finds its broker.
TEST(BridgeConfig, AMinimalFilesBridgePublishesUnderZarvellOnThePlainMqttPort) {
    const auto config = parseBridgeConfig(std::string(kMqtt) + kModule, "bridge.toml");
    ASSERT_TRUE(config) << config.error();
    const Topics topics(config->mqtt.topicPrefix, config->mqtt.clientId);
    EXPECT_EQ(topics.state(config->modules.at(0).name), "zarvell/press-7/state");
    EXPECT_EQ(topics.bridgeAvailability(), "zarvell/bridge/line1/availability");
    EXPECT_EQ(config->mqtt.broker.host, "broker.example");
    EXPECT_EQ(config->mqtt.broker.port, 1883);
    EXPECT_FALSE(config->mqtt.broker.tls);
}

TEST(BridgeConfig, TheShippedExampleIsGood) {
    const auto config = loadBridgeConfig(BRIDGE_EXAMPLE_CONFIG);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->modules.at(0).name, "press-7");
}

TEST(BridgeConfig, ReadsTheBrokerUrl) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool tls;
    };
    for (const Case& c : {Case{"mqtt://10.0.0.5:1884", "10.0.0.5", 1884, false},
                          Case{"mqtts://broker.plant.example", "broker.plant.example", 8883, true},
                          Case{"mqtts://[fd00::7]:9883", "fd00::7", 9883, true},
                          Case{"mqtt://broker.example/", "broker.example", 1883, false}}) {
        std::string error;
        const auto url = parseBrokerUrl(c.url, &error);
        ASSERT_TRUE(url) << c.url << ": " << error;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->tls, c.tls);
    }
}

struct BadCase {
    const char* name;
    const char* text;
    const char* message; // the start of one of its lines: file, line, column and reason
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

bool hasLineStarting(const std::string& faults, const std::string& start) {
    for (std::size_t at = 0; at <= faults.size();) {
        const std::size_t end = std::min(faults.find('\n', at), faults.size());
        if (std::string_view(faults).substr(at, end - at).starts_with(start))
            return true;
        at = end + 1;
    }
    return false;
}

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, IsRefusedWithItsPlace) {
    const auto config = parseBridgeConfig(GetParam().text, "/etc/zarvell/bridge.toml");
    ASSERT_FALSE(config);
    EXPECT_TRUE(hasLineStarting(config.error(), GetParam().message)) << config.error();
}

#define BRIDGE_MQTT "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n"
#define BRIDGE_MODULE "[[module]]\nname = \"a\"\nport = \"COM1\"\n"

INSTANTIATE_TEST_SUITE_P(
    Bridge, BadConfig,
    ::testing::Values(
        BadCase{"Syntax", "[mqtt]\nurl = \"mqtt://x\nclient-id = 1\n",
                "/etc/zarvell/bridge.toml:2:"},
        BadCase{"NoMqtt", BRIDGE_MODULE, "/etc/zarvell/bridge.toml: no [mqtt] table"},
        BadCase{"NoModule", BRIDGE_MQTT, "/etc/zarvell/bridge.toml: no [[module]]"},
        BadCase{"BadScheme", "[mqtt]\nurl = \"http://x\"\nclient-id = \"a\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:2:7: [mqtt] url \"http://x\": must be mqtt://HOST[:PORT] "
                "or mqtts://HOST[:PORT]"},
        BadCase{"UnknownKey", BRIDGE_MQTT "keep-alive = 3\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:1: unknown key '[mqtt] keep-alive'"},
        BadCase{"UnitOutOfRange", BRIDGE_MQTT BRIDGE_MODULE "unit = 248\n",
                "/etc/zarvell/bridge.toml:7:8: [[module]] unit 248 is outside 1-247"},
        BadCase{"NameNotATopicLevel",
                BRIDGE_MQTT "[[module]]\nname = \"press/7\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:5:8: [[module]] name must be 1-64 letters"},
        BadCase{"NameTooLongForATopicLevel",
                BRIDGE_MQTT
                "[[module]]\nname = "
                "\"m1234567890123456789012345678901234567890123456789012345678901234\"\n"
                "port = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:5:8: [[module]] name must be 1-64 letters"},
        BadCase{"PrefixOfTheBrokersOwn",
                BRIDGE_MQTT "topic-prefix = \"$SYS/zarvell\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:16: [mqtt] topic-prefix must be at most 128"},
        BadCase{"PrefixWithAWildcard", BRIDGE_MQTT "topic-prefix = \"plant/+\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:16: [mqtt] topic-prefix must be at most 128"},
        BadCase{"TwoModulesOneName",
                BRIDGE_MQTT BRIDGE_MODULE "[[module]]\nname = \"a\"\nport = \"COM2\"\n",
                "/etc/zarvell/bridge.toml:8:8: [[module]] name \"a\" is taken by the module at "
                "line 5"},
        BadCase{"TwoModulesOneUnit",
                BRIDGE_MQTT "[[module]]\nname = \"a\"\nport = \"COM1:\"\nunit = 2\n"
                            "[[module]]\nname = \"b\"\nport = \"com1\"\nunit = 2\n",
                "/etc/zarvell/bridge.toml:11:8: [[module]] unit 2 on port com1 is taken by "
                "module a"},
        BadCase{"OnePortSpeltTwoWays",
                BRIDGE_MQTT "[[module]]\nname = \"a\"\nport = \"ttyS1\"\n"
                            "[[module]]\nname = \"b\"\nport = \"/dev/ttyS1\"\nunit = 2\n",
                "/etc/zarvell/bridge.toml:9:8: [[module]] port \"/dev/ttyS1\" is the line of "
                "\"ttyS1\""},
        BadCase{"TwoRatesOnOneLine",
                BRIDGE_MQTT BRIDGE_MODULE
                "[[module]]\nname = \"b\"\nport = \"COM1\"\nunit = 2\nbaud = 19200\n",
                "/etc/zarvell/bridge.toml:11:8: [[module]] baud 19200: modules on port COM1 "
                "share one baud rate"},
        BadCase{"OddBaud", BRIDGE_MQTT BRIDGE_MODULE "baud = 9601\n",
                "/etc/zarvell/bridge.toml:7:8: [[module]] baud 9601 is not a standard rate"},
        // 2^32 + 9600: cut to an int it would be 9600.
        BadCase{"BaudBeyondAnInt", BRIDGE_MQTT BRIDGE_MODULE "baud = 4294976896\n",
                "/etc/zarvell/bridge.toml:7:8: [[module]] baud 4294976896 is outside "
                "1-2147483647"},
        BadCase{"ControlCharacterInThePort",
                BRIDGE_MQTT "[[module]]\nname = \"a\"\nport = \"COM1\\u001b[2J\"\n",
                "/etc/zarvell/bridge.toml:6:8: [[module]] port holds a control character: "
                "\"COM1\\x1b[2J\""},
        BadCase{"MissingProfile", BRIDGE_MQTT BRIDGE_MODULE "profile = \"no-such-profile\"\n",
                "/etc/zarvell/bridge.toml:7:11: "},
        BadCase{"MissingCaFile",
                "[mqtt]\nurl = \"mqtts://x\"\nclient-id = \"a\"\nca-file = "
                "\"/nonexistent/ca.pem\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:11: [mqtt] ca-file: cannot open /nonexistent/ca.pem: "
                "No such file or directory"},
        BadCase{"CertificateWithoutKey",
                "[mqtt]\nurl = \"mqtts://x\"\nclient-id = \"a\"\ncert-file = "
                "\"c.pem\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:13: [mqtt] cert-file needs key-file beside it"},
        BadCase{"WrongType", BRIDGE_MQTT "discovery = \"yes\"\n" BRIDGE_MODULE,
                "/etc/zarvell/bridge.toml:4:13: [mqtt] discovery must be true or false"},
        BadCase{"DeepDottedKey",
                BRIDGE_MQTT
                "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a = 1\n",
                "/etc/zarvell/bridge.toml:4: "}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(BridgeConfig, TellsEveryFaultInTheOrderOfTheFile) {
    const auto config =
        parseBridgeConfig("[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a b\"\n"     // 3
                          "[[module]]\nname = \"a\"\nport = \"COM1\"\nunit = 0\n" // 7
                          "[bridge]\nretry-min-ms = 0\n"                          // 9
                          "[[module]]\nname = \"a\"\nport = \"COM2\"\ndi = 33\n", // 11, 13
                          "b.toml");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(),
              "b.toml:3:13: [mqtt] client-id must be 1-64 letters, digits, '-' "
              "and '_'\n"
              "b.toml:7:8: [[module]] unit 0 is outside 1-247\n"
              "b.toml:9:16: [bridge] retry-min-ms 0 is outside 1-3600000\n"
              "b.toml:11:8: [[module]] name \"a\" is taken by the module at line 5\n"
              "b.toml:13:6: [[module]] di 33 is outside 0-32");
}

TEST(BridgeConfig, TellsEveryUnknownKeyOfEveryTable) {
    const auto config =
        parseBridgeConfig("colour = 1\n" // 1
                          "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n"
                          "keep-alive = 3\nuser = \"u\"\n"                       // 5, 6
                          "[[module]]\nname = \"a\"\nport = \"COM1\"\nid = 1\n", // 10
                          "b.toml");
    ASSERT_FALSE(config);
    const std::string mqttKeys = "url, client-id, topic-prefix, keepalive-s, username, "
                                 "password-file, ca-file, cert-file, key-file, discovery, "
                                 "session-expiry-s, reconnect-min-ms, reconnect-max-ms";
    EXPECT_EQ(
        config.error(),
        "b.toml:1:1: unknown key 'colour' (expected mqtt, bridge, module, sparkplug)\n"
        "b.toml:5:1: unknown key '[mqtt] keep-alive' (expected " +
            mqttKeys +
            ")\n"
            "b.toml:6:1: unknown key '[mqtt] user' (expected " +
            mqttKeys +
            ")\n"
            "b.toml:10:1: unknown key '[[module]] id' (expected name, port, baud, unit, di, do, "
            "profile, interval-ms, capture-pulses)");
}

TEST(BridgeConfig, TakesAPlantOfModules) {
    // Linear in the modules: the duplicate and line checks are lookups, not scans.
    std::string text = BRIDGE_MQTT;
    constexpr int kModules = 20'000;
    for (int i = 0; i < kModules; ++i)
        text += "[[module]]\nname = \"m" + std::to_string(i) + "\"\nport = \"tcp://10.0." +
                std::to_string(i / 200) + ".1:502\"\nunit = " + std::to_string(1 + i % 200) + "\n";
    const auto config = parseBridgeConfig(text, "plant.toml");
    ASSERT_TRUE(config) << config.error().substr(0, 500);
    EXPECT_EQ(config->modules.size(), std::size_t{kModules});
}

class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bridge-config-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_F(ConfigFolder, RefusesAHugeFileByItsSizeBeforeReadingIt) {
    const auto file = folder_ / "bridge.toml";
    std::ofstream(file) << kMqtt << kModule;
    // Sparse: 1.5 GB that cost no disk, and would cost 1.5 GB of memory if read.
    std::filesystem::resize_file(file, std::uintmax_t{1536} * 1024 * 1024);
    const auto config = loadBridgeConfig(file);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "configuration " + file.string() +
                                  " is larger than 4 MiB, too large for a configuration file");
}

class PasswordFileTest : public ConfigFolder {
protected:
    qelsdk::config::Result<BridgeConfig> withPasswordMode(mode_t mode) {
        const auto file = folder_ / "password";
        std::ofstream(file) << "s3cret\nignored\n";
        ::chmod(file.c_str(), mode);
        const auto config = folder_ / "bridge.toml";
        std::ofstream(config) << kMqtt << "username = \"bridge\"\npassword-file = \"password\"\n"
                              << kModule;
        return loadBridgeConfig(config);
    }
};

TEST_F(PasswordFileTest, TakesTheFirstLineOfAnOwnerOnlyFileBesideTheConfiguration) {
    const auto config = withPasswordMode(0600);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->mqtt.password, "s3cret");
}

TEST_F(PasswordFileTest, RefusesAFileOthersMayRead) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}}) {
        const auto config = withPasswordMode(mode);
        ASSERT_FALSE(config);
        EXPECT_NE(config.error().find("bridge.toml:5:17: password file"), std::string::npos)
            << config.error();
        EXPECT_NE(config.error().find("may be read by group or others"), std::string::npos)
            << config.error();
    }
}

TEST_F(PasswordFileTest, TakesACredentialOfSystemdAsItIs) {
    // systemd gives a dynamic user its credential through an ACL, which shows as group bits.
    const auto credentials = folder_ / "credentials";
    std::filesystem::create_directory(credentials);
    std::ofstream(credentials / "mqtt-password") << "s3cret\n";
    ::chmod((credentials / "mqtt-password").c_str(), 0440);
    const auto config = folder_ / "bridge.toml";
    std::ofstream(config) << kMqtt << "password-file = \"credentials/mqtt-password\"\n" << kModule;
    struct Case {
        std::filesystem::path folder;
        bool taken;
    };
    for (const Case& c : {Case{credentials, true}, Case{folder_ / "elsewhere", false}}) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs in this test
        ::setenv("CREDENTIALS_DIRECTORY", c.folder.c_str(), 1);
        const auto loaded = loadBridgeConfig(config);
        EXPECT_EQ(loaded.ok(), c.taken) << c.folder << ": " << (loaded ? "" : loaded.error());
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

// systemd 252 lets only a dynamic user's first command line open its credentials: the check of a
// reload (ExecReload=) must not open one, the bridge itself must.
TEST_F(PasswordFileTest, TheChecksOfAReloadDoNotOpenACredential) {
    const auto credentials = folder_ / "credentials";
    std::filesystem::create_directory(credentials);
    const auto config = folder_ / "bridge.toml";
    std::ofstream(config) << kMqtt << "password-file = \"credentials/unreadable\"\n" << kModule;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs in this test
    ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
    const auto checked = loadBridgeConfig(config, ConfigUse::Check);
    EXPECT_TRUE(checked) << (checked ? "" : checked.error());
    const auto run = loadBridgeConfig(config);
    EXPECT_FALSE(run) << "the bridge itself reads it";
    // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

} // namespace
} // namespace zarvell::bridge
