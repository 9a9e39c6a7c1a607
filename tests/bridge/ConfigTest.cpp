// SPDX-License-Identifier: MIT
// The bridge's configuration: what a good file gives, and a bad one refused with its place.
#include "BridgeConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sys/stat.h>

namespace zarvellbridge {
namespace {

constexpr const char* kMqtt = "[mqtt]\nurl = \"mqtt://broker.example\"\nclient-id = \"line1\"\n";
constexpr const char* kModule = "[[module]]\nname = \"press-7\"\nport = \"COM1:\"\n";

TEST(BridgeConfig, TakesDefaultsForWhatIsLeftOut) {
    const auto config = parseBridgeConfig(std::string(kMqtt) + kModule, "bridge.toml");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->mqtt.broker.host, "broker.example");
    EXPECT_EQ(config->mqtt.broker.port, 1883);
    EXPECT_FALSE(config->mqtt.broker.tls);
    EXPECT_EQ(config->mqtt.topicPrefix, "zarvell");
    EXPECT_EQ(config->mqtt.keepaliveS, 30);
    EXPECT_EQ(config->polling.missesOffline, 3);
    EXPECT_EQ(config->polling.retryMin, Millis(5000));
    EXPECT_EQ(config->polling.retryMax, Millis(60000));
    EXPECT_EQ(config->mqtt.reconnectMin, Millis(1000));
    EXPECT_EQ(config->mqtt.reconnectMax, Millis(60000));
    EXPECT_EQ(config->polling.queueLimit, 100000u);
    ASSERT_EQ(config->modules.size(), 1u);
    const ModuleSettings& module = config->modules[0];
    EXPECT_EQ(module.baud, 9600);
    EXPECT_EQ(module.unit, 1);
    EXPECT_EQ(module.di, 8);
    EXPECT_EQ(module.dout, 8);
    EXPECT_EQ(module.interval, Millis(200));
    EXPECT_FALSE(module.capturePulses);
    EXPECT_FALSE(module.profile);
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
                          Case{"mqtts://[fd00::7]:9883", "fd00::7", 9883, true}}) {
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
    const char* message; // the whole start of it: file, line, column and reason
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, IsRefusedWithItsPlace) {
    const auto config = parseBridgeConfig(GetParam().text, "/etc/zarvell/bridge.toml");
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().starts_with(GetParam().message)) << config.error();
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BadConfig,
    ::testing::Values(
        BadCase{"Syntax", "[mqtt]\nurl = \"mqtt://x\nclient-id = 1\n",
                "/etc/zarvell/bridge.toml:2:"},
        BadCase{"NoMqtt", "[[module]]\nname = \"a\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml: no [mqtt] table"},
        BadCase{"NoModule", "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n",
                "/etc/zarvell/bridge.toml: no [[module]]"},
        BadCase{"BadScheme",
                "[mqtt]\nurl = \"http://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\n",
                "/etc/zarvell/bridge.toml:2:7: url must start with mqtt:// or mqtts://"},
        BadCase{"UnknownKey",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\nkeep-alive = 3\n[[module]]\nname = "
                "\"a\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:4:1: unknown key 'keep-alive' in [mqtt]"},
        BadCase{"UnitOutOfRange",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\nunit = 248\n",
                "/etc/zarvell/bridge.toml:7:8: unit must be 1-247, not 248"},
        BadCase{"NameNotATopicLevel",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = "
                "\"press/7\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:5:8: name must be letters, digits"},
        BadCase{"TwoModulesOneName",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\n"
                "[[module]]\nname = \"a\"\nport = \"COM2\"\n",
                "/etc/zarvell/bridge.toml:8:8: a second module named a"},
        BadCase{"TwoModulesOneUnit",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1:\"\nunit = 2\n"
                "[[module]]\nname = \"b\"\nport = \"com1\"\nunit = 2\n",
                "/etc/zarvell/bridge.toml:11:8: a second module with unit 2 on port com1"},
        BadCase{"TwoRatesOnOneLine",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\n"
                "[[module]]\nname = \"b\"\nport = \"COM1\"\nunit = 2\nbaud = 19200\n",
                "/etc/zarvell/bridge.toml:11:8: modules on port COM1 must share one baud rate"},
        BadCase{"OddBaud",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\nbaud = 9601\n",
                "/etc/zarvell/bridge.toml:7:8: baud 9601 is not a standard rate"},
        BadCase{"MissingProfile",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\n[[module]]\nname = \"a\"\nport = "
                "\"COM1\"\nprofile = \"no-such-profile\"\n",
                "/etc/zarvell/bridge.toml:7:11: "},
        BadCase{"CertificateWithoutKey",
                "[mqtt]\nurl = \"mqtts://x\"\nclient-id = \"a\"\ncert-file = "
                "\"c.pem\"\n[[module]]\nname = \"a\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:4:13: cert-file and key-file go together"},
        BadCase{"WrongType",
                "[mqtt]\nurl = \"mqtt://x\"\nclient-id = \"a\"\ndiscovery = "
                "\"yes\"\n[[module]]\nname = \"a\"\nport = \"COM1\"\n",
                "/etc/zarvell/bridge.toml:4:13: discovery must be true or false"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class PasswordFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bridge-config-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    qelsdk::config::Result<BridgeConfig> withPasswordMode(mode_t mode) {
        const auto file = folder_ / "password";
        std::ofstream(file) << "s3cret\nignored\n";
        ::chmod(file.c_str(), mode);
        const auto config = folder_ / "bridge.toml";
        std::ofstream(config) << kMqtt << "username = \"bridge\"\npassword-file = \"password\"\n"
                              << kModule;
        return loadBridgeConfig(config);
    }

    std::filesystem::path folder_;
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

} // namespace
} // namespace zarvellbridge
