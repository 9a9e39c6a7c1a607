// SPDX-License-Identifier: MIT
#include "BridgeConfig.h"

#include "Log.h"
#include "PasswordFile.h"

#include "qelsdk/LineSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <toml++/toml.h>

namespace zarvellbridge {

namespace {

using qelsdk::config::Failure;
using qelsdk::config::Result;

// Thrown inside the reader only, and turned into the Failure it carries at its edge.
struct ConfigFault {
    std::string message;
};

class Reader {
public:
    explicit Reader(std::filesystem::path origin) : origin_(std::move(origin)) {}

    [[noreturn]] void fail(const toml::source_region& where, const std::string& message) const {
        throw ConfigFault{origin_.string() + ":" + std::to_string(where.begin.line) + ":" +
                          std::to_string(where.begin.column) + ": " + message};
    }
    [[noreturn]] void failFile(const std::string& message) const {
        throw ConfigFault{origin_.string() + ": " + message};
    }

    // Every key of the table must be one the reader knows.
    void onlyKeys(const toml::table& table, std::initializer_list<std::string_view> known,
                  const std::string& where) const {
        for (const auto& [key, value] : table) {
            if (std::find(known.begin(), known.end(), key.str()) == known.end())
                fail(key.source(), "unknown key '" + std::string(key.str()) + "' in " + where);
        }
    }

    const toml::table* table(const toml::table& parent, std::string_view key) const {
        const toml::node* node = parent.get(key);
        if (!node)
            return nullptr;
        if (!node->is_table())
            fail(node->source(), std::string(key) + " must be a table");
        return node->as_table();
    }

    std::optional<std::string> text(const toml::table& table, std::string_view key) const {
        const toml::node* node = table.get(key);
        if (!node)
            return std::nullopt;
        if (!node->is_string())
            fail(node->source(), std::string(key) + " must be a string");
        return node->value<std::string>();
    }

    std::optional<std::int64_t> number(const toml::table& table, std::string_view key,
                                       std::int64_t low, std::int64_t high) const {
        const toml::node* node = table.get(key);
        if (!node)
            return std::nullopt;
        if (!node->is_integer())
            fail(node->source(), std::string(key) + " must be a whole number");
        const std::int64_t value = *node->value<std::int64_t>();
        if (value < low || value > high)
            fail(node->source(), std::string(key) + " must be " + std::to_string(low) + "-" +
                                     std::to_string(high) + ", not " + std::to_string(value));
        return value;
    }

    template <class T>
    void number(const toml::table& table, std::string_view key, std::int64_t low, std::int64_t high,
                T& out) const {
        if (const auto value = number(table, key, low, high))
            out = static_cast<T>(*value);
    }

    void millis(const toml::table& table, std::string_view key, std::int64_t low, std::int64_t high,
                Millis& out) const {
        if (const auto value = number(table, key, low, high))
            out = Millis(*value);
    }

    std::optional<bool> flag(const toml::table& table, std::string_view key) const {
        const toml::node* node = table.get(key);
        if (!node)
            return std::nullopt;
        if (!node->is_boolean())
            fail(node->source(), std::string(key) + " must be true or false");
        return node->value<bool>();
    }

    const toml::source_region& placeOf(const toml::table& table, std::string_view key) const {
        const toml::node* node = table.get(key);
        return node ? node->source() : table.source();
    }

    // A file named in the configuration, relative to the configuration's folder.
    std::string pathFor(const std::string& value) const {
        const std::filesystem::path path(value);
        if (path.is_absolute())
            return value;
        return (origin_.parent_path() / path).lexically_normal().string();
    }

private:
    std::filesystem::path origin_;
};

bool isSegment(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

bool isTopicPrefix(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/' ||
        text.find("//") != std::string_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        return c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20;
    });
}

MqttSettings readMqtt(const Reader& reader, const toml::table& root) {
    const toml::table* table = reader.table(root, "mqtt");
    if (!table)
        reader.failFile("no [mqtt] table: it names the broker");
    reader.onlyKeys(*table,
                    {"url", "client-id", "topic-prefix", "keepalive-s", "username", "password-file",
                     "ca-file", "cert-file", "key-file", "discovery", "session-expiry-s",
                     "reconnect-min-ms", "reconnect-max-ms"},
                    "[mqtt]");
    MqttSettings mqtt;
    const auto url = reader.text(*table, "url");
    if (!url)
        reader.fail(table->source(), "[mqtt] has no url (mqtt://HOST[:PORT] or mqtts://...)");
    std::string urlError;
    const auto broker = parseBrokerUrl(*url, &urlError);
    if (!broker)
        reader.fail(reader.placeOf(*table, "url"), urlError + ", not \"" + *url + "\"");
    mqtt.broker = *broker;

    const auto clientId = reader.text(*table, "client-id");
    if (!clientId)
        reader.fail(table->source(), "[mqtt] has no client-id");
    if (!isSegment(*clientId) || clientId->size() > 64)
        reader.fail(reader.placeOf(*table, "client-id"),
                    "client-id must be 1-64 letters, digits, '-' and '_'");
    mqtt.clientId = *clientId;
    if (const auto prefix = reader.text(*table, "topic-prefix")) {
        if (!isTopicPrefix(*prefix))
            reader.fail(reader.placeOf(*table, "topic-prefix"),
                        "topic-prefix must be topic levels without '+', '#' or empty levels");
        mqtt.topicPrefix = *prefix;
    }
    reader.number(*table, "keepalive-s", 5, 65535, mqtt.keepaliveS);
    mqtt.username = reader.text(*table, "username");
    if (const auto file = reader.text(*table, "password-file")) {
        auto password = readPasswordFile(reader.pathFor(*file));
        if (!password)
            reader.fail(reader.placeOf(*table, "password-file"), password.error());
        mqtt.password = *password;
    }
    const auto path = [&](std::string_view key) -> std::optional<std::string> {
        auto value = reader.text(*table, key);
        if (value)
            value = reader.pathFor(*value);
        return value;
    };
    mqtt.caFile = path("ca-file");
    mqtt.certFile = path("cert-file");
    mqtt.keyFile = path("key-file");
    if (mqtt.certFile.has_value() != mqtt.keyFile.has_value())
        reader.fail(reader.placeOf(*table, mqtt.certFile ? "cert-file" : "key-file"),
                    "cert-file and key-file go together");
    if (!mqtt.broker.tls && (mqtt.caFile || mqtt.certFile))
        reader.fail(reader.placeOf(*table, mqtt.caFile ? "ca-file" : "cert-file"),
                    "ca-file, cert-file and key-file need an mqtts:// url");
    mqtt.discovery = reader.flag(*table, "discovery").value_or(false);
    reader.number(*table, "session-expiry-s", 0, 4294967295, mqtt.sessionExpiryS);
    reader.millis(*table, "reconnect-min-ms", 1, 3600000, mqtt.reconnectMin);
    reader.millis(*table, "reconnect-max-ms", 1, 3600000, mqtt.reconnectMax);
    if (mqtt.reconnectMax < mqtt.reconnectMin)
        reader.fail(reader.placeOf(*table, "reconnect-max-ms"),
                    "reconnect-max-ms must not be below reconnect-min-ms");
    return mqtt;
}

PollingSettings readPolling(const Reader& reader, const toml::table& root) {
    PollingSettings polling;
    const toml::table* table = reader.table(root, "bridge");
    if (!table)
        return polling;
    reader.onlyKeys(*table, {"missed-polls-offline", "retry-min-ms", "retry-max-ms", "queue-limit"},
                    "[bridge]");
    reader.number(*table, "missed-polls-offline", 1, 100, polling.missesOffline);
    reader.millis(*table, "retry-min-ms", 1, 3600000, polling.retryMin);
    reader.millis(*table, "retry-max-ms", 1, 3600000, polling.retryMax);
    if (polling.retryMax < polling.retryMin)
        reader.fail(reader.placeOf(*table, "retry-max-ms"),
                    "retry-max-ms must not be below retry-min-ms");
    reader.number(*table, "queue-limit", 1, 10000000, polling.queueLimit);
    return polling;
}

ModuleSettings readModule(const Reader& reader, const toml::table& table) {
    reader.onlyKeys(
        table,
        {"name", "port", "baud", "unit", "di", "do", "profile", "interval-ms", "capture-pulses"},
        "[[module]]");
    ModuleSettings module;
    const auto name = reader.text(table, "name");
    if (!name)
        reader.fail(table.source(), "[[module]] has no name");
    if (!isSegment(*name))
        reader.fail(reader.placeOf(table, "name"),
                    "name must be letters, digits, '-' and '_' (it is a topic level), not \"" +
                        *name + "\"");
    if (*name == "bridge")
        reader.fail(reader.placeOf(table, "name"),
                    "name \"bridge\" is taken by the bridge's own topics");
    module.name = *name;
    const auto port = reader.text(table, "port");
    if (!port || port->empty())
        reader.fail(table.source(), "module " + module.name + " has no port");
    module.port = *port;
    reader.number(table, "baud", 1, 4000000, module.baud);
    if (!qelsdk::isSupportedBaud(module.baud))
        reader.fail(reader.placeOf(table, "baud"),
                    "baud " + std::to_string(module.baud) + " is not a standard rate");
    reader.number(table, "unit", 1, 247, module.unit);
    reader.number(table, "di", 0, 32, module.di);
    reader.number(table, "do", 0, 32, module.dout);
    reader.millis(table, "interval-ms", 10, 3600000, module.interval);
    module.capturePulses = reader.flag(table, "capture-pulses").value_or(false);
    if (const auto profile = reader.text(table, "profile")) {
        const std::string nameOrPath =
            qelsdk::config::isProfilePath(*profile) ? reader.pathFor(*profile) : *profile;
        auto loaded = qelsdk::config::loadProfile(nameOrPath);
        if (!loaded)
            reader.fail(reader.placeOf(table, "profile"), loaded.error());
        module.profile = std::move(*loaded);
    }
    return module;
}

std::vector<ModuleSettings> readModules(const Reader& reader, const toml::table& root) {
    const toml::node* node = root.get("module");
    if (!node)
        reader.failFile("no [[module]]: there is nothing to bridge");
    const toml::array* list = node->as_array();
    if (!list || !list->is_array_of_tables())
        reader.fail(node->source(), "module must be an array of tables ([[module]])");
    std::vector<ModuleSettings> modules;
    std::set<std::string> names;
    std::set<std::pair<std::string, int>> units;
    for (const toml::node& entry : *list) {
        const toml::table& table = *entry.as_table();
        ModuleSettings module = readModule(reader, table);
        if (!names.insert(module.name).second)
            reader.fail(reader.placeOf(table, "name"), "a second module named " + module.name);
        if (!units.insert({portKey(module.port), module.unit}).second)
            reader.fail(reader.placeOf(table, "unit"), "a second module with unit " +
                                                           std::to_string(module.unit) +
                                                           " on port " + module.port);
        for (const ModuleSettings& other : modules)
            if (portKey(other.port) == portKey(module.port) && other.baud != module.baud)
                reader.fail(reader.placeOf(table, "baud"),
                            "modules on port " + module.port + " must share one baud rate (" +
                                other.name + " has " + std::to_string(other.baud) + ")");
        modules.push_back(std::move(module));
    }
    return modules;
}

} // namespace

std::string portKey(const std::string& port) {
    std::string key = port;
    if (key.find("://") == std::string::npos && key.find('/') == std::string::npos) {
        std::transform(key.begin(), key.end(), key.begin(), [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        });
        if (!key.empty() && key.back() == ':')
            key.pop_back();
    }
    return key;
}

Result<BridgeConfig> parseBridgeConfig(std::string_view text, const std::filesystem::path& origin) {
    const Reader reader(origin);
    try {
        toml::table root;
        try {
            root = toml::parse(text, origin.string());
        } catch (const toml::parse_error& error) {
            reader.fail(error.source(), std::string(error.description()));
        }
        reader.onlyKeys(root, {"mqtt", "bridge", "module"}, "the file");
        BridgeConfig config;
        config.mqtt = readMqtt(reader, root);
        config.polling = readPolling(reader, root);
        config.modules = readModules(reader, root);
        return config;
    } catch (const ConfigFault& fault) {
        return Failure{fault.message};
    }
}

Result<BridgeConfig> loadBridgeConfig(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Failure{
            "configuration " + path.string() +
            (std::filesystem::exists(path, ec) ? " is not a regular file" : " does not exist")};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Failure{"cannot open configuration " + path.string() + ": " + errnoText(errno)};
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().size() > (1u << 20))
        return Failure{"configuration " + path.string() + " is larger than 1 MiB"};
    return parseBridgeConfig(text.str(), path);
}

} // namespace zarvellbridge
