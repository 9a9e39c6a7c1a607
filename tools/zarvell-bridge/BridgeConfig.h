// SPDX-License-Identifier: MIT
// What the bridge's configuration file says, once read and checked: the broker, how long to wait
// before trying again, and the modules to poll. It is read as port files and profiles are (the
// size, the depth and the number of keys bounded before the parser sees it), and every fault is
// said, in the order of the file, so that one --check shows all that would stop a start.
#ifndef ZARVELL_BRIDGE_BRIDGE_CONFIG_H
#define ZARVELL_BRIDGE_BRIDGE_CONFIG_H

#include "BrokerUrl.h"
#include "SparkplugTopics.h"

#include "profiles/Profile.h"
#include "profiles/Result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::bridge {

using Millis = std::chrono::milliseconds;

struct MqttSettings {
    BrokerUrl broker;
    std::string clientId;
    std::string topicPrefix = "zarvell";
    int keepaliveS = 30;
    std::optional<std::string> username;
    std::optional<std::string> password; // read from password-file
    std::optional<std::string> caFile;
    std::optional<std::string> certFile;
    std::optional<std::string> keyFile;
    bool discovery = false;
    // How long the broker keeps the bridge's session (its subscriptions and QoS 1 messages) while
    // it is away.
    int sessionExpiryS = 3600;
    Millis reconnectMin{1000};
    Millis reconnectMax{60000};
    // [sparkplug]: the bridge is a Sparkplug B edge node rather than a JSON publisher.
    std::optional<sparkplug::Settings> sparkplug;

    bool operator==(const MqttSettings& other) const;
};

struct PollingSettings {
    int missesOffline = 3; // missed polls in a row that make a module offline
    Millis retryMin{5000}; // the first wait before an offline module is asked again; doubles
    Millis retryMax{60000};
    std::size_t queueLimit = 100000; // messages held while the broker is away
    // A command that waited this long for its line is answered, not carried out late.
    Millis commandTimeout{5000};

    bool operator==(const PollingSettings&) const = default;
};

struct ModuleSettings {
    std::string name;
    std::string port;
    int baud = 9600;
    int unit = 1;
    int di = 8;
    int dout = 8;
    std::optional<qelsdk::config::Profile> profile; // nullopt: the port file's, else the default
    Millis interval{200};
    bool capturePulses = false;
    // The line the port leads to (the device, or the network address): modules on one line share
    // one open port. Two ports that are spelt differently but lead to one line are refused.
    std::string line;

    bool operator==(const ModuleSettings&) const = default;
};

struct BridgeConfig {
    MqttSettings mqtt;
    PollingSettings polling;
    std::vector<ModuleSettings> modules;
};

// Longest module name and topic prefix: each is a topic level (or levels) and part of a Home
// Assistant id.
inline constexpr std::size_t kMaxNameLength = 64;
inline constexpr std::size_t kMaxPrefixLength = 128;

// Every fault names the file and, where it has one, the line and column, as the port file's reader
// does: "bridge.toml:12:8: [[module]] unit 300 is outside 1-247". The failure holds all the faults,
// a line each, in the order of the file.
enum class ConfigUse {
    Run,   // everything read, the broker password too
    Check, // --check: a systemd credential is not opened (see loadBridgeConfig)
};
// A credential (under $CREDENTIALS_DIRECTORY) is systemd's to hand over: systemd 252 lets only a
// dynamic user's first command line open it, so the reload's check (ExecReload=) cannot, while
// the bridge itself has it.
qelsdk::config::Result<BridgeConfig> loadBridgeConfig(const std::filesystem::path& path,
                                                      ConfigUse use = ConfigUse::Run);
qelsdk::config::Result<BridgeConfig> parseBridgeConfig(std::string_view text,
                                                       const std::filesystem::path& origin,
                                                       ConfigUse use = ConfigUse::Run);

// The form of a port name under which two spellings of one port are equal ("COM1:" and "com1").
std::string portKey(const std::string& port);

} // namespace zarvell::bridge

#endif
