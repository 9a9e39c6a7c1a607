// SPDX-License-Identifier: MIT
// What the bridge's configuration file says, once read and checked: the broker, how long to wait
// before trying again, and the modules to poll.
#ifndef ZARVELL_BRIDGE_BRIDGE_CONFIG_H
#define ZARVELL_BRIDGE_BRIDGE_CONFIG_H

#include "BrokerUrl.h"

#include "qelsdk/config/Profile.h"
#include "qelsdk/config/Result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvellbridge {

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
};

struct PollingSettings {
    int missesOffline = 3; // missed polls in a row that make a module offline
    Millis retryMin{5000}; // the first wait before an offline module is asked again; doubles
    Millis retryMax{60000};
    std::size_t queueLimit = 100000; // messages held while the broker is away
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
};

struct BridgeConfig {
    MqttSettings mqtt;
    PollingSettings polling;
    std::vector<ModuleSettings> modules;
};

// Every fault names the file and, where it has one, the line and column, as the port file's reader
// does: "bridge.toml:12:8: unit must be 1-247".
qelsdk::config::Result<BridgeConfig> loadBridgeConfig(const std::filesystem::path& path);
qelsdk::config::Result<BridgeConfig> parseBridgeConfig(std::string_view text,
                                                       const std::filesystem::path& origin);

// Modules on one port share one open line: a port is known by this key ("COM1:" and "com1" are
// one port).
std::string portKey(const std::string& port);

} // namespace zarvellbridge

#endif
