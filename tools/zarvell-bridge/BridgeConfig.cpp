// SPDX-License-Identifier: MIT
#include "BridgeConfig.h"

#include "PasswordFile.h"

#include "qelsdk/Error.h"
#include "qelsdk/ConnectionString.h"
#include "qelsdk/PortDevice.h"
#include "profiles/PortResolver.h"
#include "profiles/Table.h"
#include "profiles/TableFields.h"
#include "profiles/TomlFile.h"

#include <posixio/ErrnoText.h>
#include <protocol/FunctionCodes.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zarvell::bridge {

namespace {

using qelsdk::config::Failure;
using qelsdk::config::Result;
using qelsdk::config::detail::placeOf;
using qelsdk::config::detail::TableFields;

// A plant's modules, a table each (20,000 take about 1 MiB): far larger than a port file, and
// bounded all the same.
constexpr qelsdk::config::detail::TomlBounds kBounds{std::size_t{4} << 20, 250'000};

// Every fault of the file with its place, told in the order of the file.
class Faults {
public:
    void add(const toml::source_region& where, std::string message) {
        faults_.push_back({where.begin.line, where.begin.column, std::move(message)});
    }
    // About the file as a whole (a table that is missing): told after those with a place.
    void addFile(std::string message) {
        faults_.push_back({std::numeric_limits<toml::source_index>::max(), 0, std::move(message)});
    }
    bool empty() const { return faults_.empty(); }
    std::string text() {
        std::stable_sort(faults_.begin(), faults_.end(), [](const Fault& a, const Fault& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        std::string all;
        for (const Fault& fault : faults_)
            all += (all.empty() ? "" : "\n") + fault.message;
        return all;
    }

private:
    struct Fault {
        toml::source_index line;
        toml::source_index column;
        std::string message;
    };
    std::vector<Fault> faults_;
};

// One table's keys through the port file's field reader; a fault is noted and reading goes on.
class Section {
public:
    Section(const toml::table& table, const std::string& origin, std::string context,
            Faults& faults)
        : table_(table), fields_(table, origin, std::move(context)), faults_(faults) {}

    const toml::source_region& region(std::string_view key) const {
        const toml::node* node = table_.get(key);
        return node != nullptr ? node->source() : table_.source();
    }
    bool has(std::string_view key) const { return table_.contains(key); }

    // "FILE:L:C: [mqtt] KEY what".
    void fail(std::string_view key, std::string_view what) {
        faults_.add(region(key), fields_.failAt(key, what).message);
    }
    void failTable(std::string_view what) {
        faults_.add(table_.source(), fields_.failAtTable(what).message);
    }

    void onlyKeys(std::initializer_list<std::string_view> known) {
        for (qelsdk::config::detail::UnknownKey& unknown : fields_.unknownKeys(known))
            faults_.add(unknown.where, std::move(unknown.failure.message));
    }

    std::optional<std::string> text(std::string_view key) {
        return taken(key, fields_.string(key));
    }
    std::optional<bool> flag(std::string_view key) { return taken(key, fields_.boolean(key)); }
    std::optional<std::int64_t> integer(std::string_view key, std::int64_t low, std::int64_t high) {
        return taken(key, fields_.integer(key, low, high));
    }
    template <class T>
    void integer(std::string_view key, std::int64_t low, std::int64_t high, T& out) {
        if (const auto value = integer(key, low, high))
            out = static_cast<T>(*value);
    }
    void millis(std::string_view key, std::int64_t low, std::int64_t high, Millis& out) {
        if (const auto value = integer(key, low, high))
            out = Millis(*value);
    }

private:
    template <class T>
    std::optional<T> taken(std::string_view key, const Result<std::optional<T>>& result) {
        if (!result) {
            faults_.add(region(key), result.error());
            return std::nullopt;
        }
        return *result;
    }

    const toml::table& table_;
    TableFields fields_;
    Faults& faults_;
};

bool isSegmentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool isSegment(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isSegmentChar);
}

// Levels of letters, digits, '-' and '_': no wildcard, no '$' of the broker's own topics, no
// empty level, and only what a Home Assistant id takes (its '/' become '_').
bool isTopicPrefix(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.back() == '/' ||
        text.find("//") != std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isSegmentChar(c) || c == '/'; });
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

// Why a file the configuration names cannot be read, or empty when it can.
std::string unreadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "cannot open " + path + ": " + posixio::errnoText(errno);
    struct stat info {};
    std::string why;
    if (::fstat(fd, &info) != 0)
        why = "cannot read " + path + ": " + posixio::errnoText(errno);
    else if (!S_ISREG(info.st_mode))
        why = path + " is not a regular file";
    ::close(fd);
    return why;
}

class Reader {
public:
    Reader(const std::filesystem::path& origin, ConfigUse use)
        : origin_(origin.string()), path_(origin), use_(use) {}

    BridgeConfig read(const toml::table& root) {
        Section top(root, origin_, "", faults_);
        top.onlyKeys({"mqtt", "bridge", "module", "sparkplug"});
        BridgeConfig config;
        config.mqtt = readMqtt(root);
        config.mqtt.sparkplug = readSparkplug(root, config.mqtt);
        config.polling = readPolling(root);
        config.modules = readModules(root);
        return config;
    }
    Faults& faults() { return faults_; }

private:
    const toml::table* table(const toml::table& parent, std::string_view key) {
        const toml::node* node = parent.get(key);
        if (node == nullptr)
            return nullptr;
        if (!node->is_table()) {
            faults_.add(node->source(), placeOf(node->source(), origin_) + std::string(key) +
                                            " must be a table ([" + std::string(key) + "])");
            return nullptr;
        }
        return node->as_table();
    }

    // A file named in the configuration, relative to the configuration's folder.
    std::string pathFor(const std::string& value) const {
        const std::filesystem::path path(value);
        if (path.is_absolute())
            return value;
        return (path_.parent_path() / path).lexically_normal().string();
    }

    MqttSettings readMqtt(const toml::table& root) {
        MqttSettings mqtt;
        const toml::table* found = table(root, "mqtt");
        if (found == nullptr) {
            if (!root.contains("mqtt"))
                faults_.addFile(origin_ + ": no [mqtt] table: it names the broker");
            return mqtt;
        }
        Section s(*found, origin_, "[mqtt]", faults_);
        s.onlyKeys({"url", "client-id", "topic-prefix", "keepalive-s", "username", "password-file",
                    "ca-file", "cert-file", "key-file", "discovery", "session-expiry-s",
                    "reconnect-min-ms", "reconnect-max-ms"});
        if (const auto url = s.text("url")) {
            std::string urlError;
            if (const auto broker = parseBrokerUrl(*url, &urlError))
                mqtt.broker = *broker;
            else
                faults_.add(s.region("url"),
                            placeOf(s.region("url"), origin_) + "[mqtt] url " + urlError);
        } else if (!s.has("url")) {
            s.failTable("has no url (mqtt://HOST[:PORT] or mqtts://...)");
        }

        if (const auto clientId = s.text("client-id")) {
            if (!isSegment(*clientId) || clientId->size() > kMaxNameLength)
                s.fail("client-id", "must be 1-" + std::to_string(kMaxNameLength) +
                                        " letters, digits, '-' and '_'");
            mqtt.clientId = *clientId;
        } else if (!s.has("client-id")) {
            s.failTable("has no client-id");
        }
        if (const auto prefix = s.text("topic-prefix")) {
            if (!isTopicPrefix(*prefix) || prefix->size() > kMaxPrefixLength)
                s.fail("topic-prefix", "must be at most " + std::to_string(kMaxPrefixLength) +
                                           " characters of topic levels (letters, digits, '-' "
                                           "and '_') between single '/'");
            mqtt.topicPrefix = *prefix;
        }
        s.integer("keepalive-s", 5, 65535, mqtt.keepaliveS);
        mqtt.username = s.text("username");
        if (mqtt.username && (mqtt.username->empty() || mqtt.username->size() > 65535))
            s.fail("username", "must be 1-65535 bytes");
        if (const auto file = s.text("password-file");
            file && !(use_ == ConfigUse::Check && isCredential(pathFor(*file)))) {
            auto password = readPasswordFile(pathFor(*file));
            if (password)
                mqtt.password = *password;
            else
                faults_.add(s.region("password-file"),
                            placeOf(s.region("password-file"), origin_) + password.error());
        }
        const auto file = [&](std::string_view key) -> std::optional<std::string> {
            auto value = s.text(key);
            if (!value)
                return std::nullopt;
            *value = pathFor(*value);
            if (const std::string why = unreadable(*value); !why.empty())
                faults_.add(s.region(key), placeOf(s.region(key), origin_) + "[mqtt] " +
                                               std::string(key) + ": " + why);
            return value;
        };
        mqtt.caFile = file("ca-file");
        mqtt.certFile = file("cert-file");
        mqtt.keyFile = file("key-file");
        if (s.has("cert-file") && !s.has("key-file"))
            s.fail("cert-file", "needs key-file beside it");
        if (s.has("key-file") && !s.has("cert-file"))
            s.fail("key-file", "needs cert-file beside it");
        if (!mqtt.broker.tls && s.has("url"))
            for (const char* key : {"ca-file", "cert-file", "key-file"})
                if (s.has(key))
                    s.fail(key, "needs an mqtts:// url");
        mqtt.discovery = s.flag("discovery").value_or(false);
        s.integer("session-expiry-s", 0, 4294967295, mqtt.sessionExpiryS);
        s.millis("reconnect-min-ms", 1, 3600000, mqtt.reconnectMin);
        s.millis("reconnect-max-ms", 1, 3600000, mqtt.reconnectMax);
        if (mqtt.reconnectMax < mqtt.reconnectMin)
            s.fail("reconnect-max-ms", "must not be below reconnect-min-ms");
        return mqtt;
    }

    std::optional<sparkplug::Settings> readSparkplug(const toml::table& root,
                                                     const MqttSettings& mqtt) {
        const toml::table* found = table(root, "sparkplug");
        if (found == nullptr)
            return std::nullopt;
        Section s(*found, origin_, "[sparkplug]", faults_);
        s.onlyKeys({"group-id", "edge-node-id", "primary-host-id"});
        sparkplug::Settings settings;
        const auto id = [&](std::string_view key, bool required) -> std::optional<std::string> {
            auto value = s.text(key);
            if (value && !sparkplug::isIdentifier(*value))
                s.fail(key, "must be 1-128 printable characters without '/', '+', '#' or a "
                            "leading '$' (it is a topic level)");
            else if (!value && !s.has(key) && required)
                s.failTable("has no " + std::string(key));
            return value;
        };
        settings.groupId = id("group-id", true).value_or(std::string());
        settings.edgeNodeId = id("edge-node-id", true).value_or(std::string());
        settings.primaryHostId = id("primary-host-id", false);
        if (mqtt.discovery)
            s.failTable("and [mqtt] discovery = true do not go together: Home Assistant's "
                        "discovery is of the JSON topics");
        return settings;
    }

    PollingSettings readPolling(const toml::table& root) {
        PollingSettings polling;
        const toml::table* found = table(root, "bridge");
        if (found == nullptr)
            return polling;
        Section s(*found, origin_, "[bridge]", faults_);
        s.onlyKeys({"missed-polls-offline", "retry-min-ms", "retry-max-ms", "queue-limit",
                    "command-timeout-ms"});
        s.integer("missed-polls-offline", 1, 100, polling.missesOffline);
        s.millis("retry-min-ms", 1, 3600000, polling.retryMin);
        s.millis("retry-max-ms", 1, 3600000, polling.retryMax);
        if (polling.retryMax < polling.retryMin)
            s.fail("retry-max-ms", "must not be below retry-min-ms");
        s.integer("queue-limit", 1, 10000000, polling.queueLimit);
        s.millis("command-timeout-ms", 1, 3600000, polling.commandTimeout);
        return polling;
    }

    // The line a port leads to, the same for every spelling of it: the device as the library
    // would open it (the port file's alias followed, a link such as /dev/serial/by-id/...
    // resolved), or the network address.
    std::string lineOf(const std::string& port, const std::string& key, Section& s) {
        if (const auto known = lines_.find(key); known != lines_.end())
            return known->second;
        std::string line = key;
        if (port.find("://") != std::string::npos) {
            line = lowered(port);
            while (line.ends_with('/'))
                line.pop_back();
        } else {
            const auto resolved = qelsdk::config::resolvePort(port);
            if (!resolved)
                s.fail("port", "\"" + port + "\": " + resolved.error());
            const qelsdk::PortDevice device =
                qelsdk::deviceFor(port, resolved ? resolved->device : std::nullopt);
            if (!device.path) {
                s.fail("port",
                       "\"" + port + "\" leads to no device: " + qelsdk::lastError().message);
            } else if (device.path->find("://") != std::string::npos) {
                line = lowered(*device.path);
            } else {
                std::error_code ec;
                const auto canonical = std::filesystem::weakly_canonical(*device.path, ec);
                line = ec ? *device.path : canonical.string();
            }
        }
        lines_.emplace(key, line);
        return line;
    }

    const qelsdk::config::Result<qelsdk::config::Profile>& profile(const std::string& nameOrPath) {
        auto known = profiles_.find(nameOrPath);
        if (known == profiles_.end())
            known = profiles_.emplace(nameOrPath, qelsdk::config::loadProfile(nameOrPath)).first;
        return known->second;
    }

    std::optional<ModuleSettings> readModule(const toml::table& table) {
        Section s(table, origin_, "[[module]]", faults_);
        s.onlyKeys({"name", "port", "baud", "unit", "di", "do", "profile", "interval-ms",
                    "capture-pulses"});
        ModuleSettings module;
        bool whole = true;
        if (const auto name = s.text("name")) {
            module.name = *name;
            if (!isSegment(*name) || name->size() > kMaxNameLength)
                s.fail("name", "must be 1-" + std::to_string(kMaxNameLength) +
                                   " letters, digits, '-' and '_' (it is a topic level)");
            else if (*name == "bridge")
                s.fail("name", "\"bridge\" is taken by the bridge's own topics");
            else if (const auto [first, fresh] = names_.emplace(*name, s.region("name").begin.line);
                     !fresh)
                s.fail("name", "\"" + *name + "\" is taken by the module at line " +
                                   std::to_string(first->second));
        } else {
            if (!s.has("name"))
                s.failTable("has no name");
            whole = false;
        }
        if (const auto port = s.text("port"); port && !port->empty()) {
            module.port = *port;
        } else {
            if (!s.has("port") || port)
                s.fail("port", "is missing or empty: it names the line");
            whole = false;
        }
        // Only the bounds of an int here: which rates there are, the next line says.
        s.integer("baud", 1, std::numeric_limits<int>::max(), module.baud);
        if (!qelsdk::isSupportedBaud(module.baud))
            s.fail("baud", std::to_string(module.baud) + " is not a standard rate");
        s.integer("unit", protocol::kMinUnit, protocol::kMaxUnit, module.unit);
        s.integer("di", 0, qelsdk::config::kMaxChannels, module.di);
        s.integer("do", 0, qelsdk::config::kMaxChannels, module.dout);
        s.millis("interval-ms", 10, 3600000, module.interval);
        module.capturePulses = s.flag("capture-pulses").value_or(false);
        if (const auto name = s.text("profile")) {
            const std::string nameOrPath =
                qelsdk::config::isProfilePath(*name) ? pathFor(*name) : *name;
            const auto& loaded = profile(nameOrPath);
            if (loaded)
                module.profile = *loaded;
            else
                faults_.add(s.region("profile"),
                            placeOf(s.region("profile"), origin_) + loaded.error());
        }
        if (!module.port.empty())
            checkLine(module, s);
        if (!whole)
            return std::nullopt;
        return module;
    }

    // Modules on one line: one spelling of its port, one baud rate, a unit each.
    void checkLine(ModuleSettings& module, Section& s) {
        const std::string key = portKey(module.port);
        module.line = lineOf(module.port, key, s);
        const auto [line, fresh] = linesSeen_.emplace(
            module.line, LineSeen{module.port, key, module.name, module.baud, {}});
        LineSeen& seen = line->second;
        if (!fresh && seen.key != key)
            s.fail("port", "\"" + module.port + "\" is the line of \"" + seen.port + "\" (module " +
                               seen.first +
                               "), spelt another way: spell it one "
                               "way, so that it is opened once");
        else if (!fresh && seen.baud != module.baud)
            s.fail("baud", std::to_string(module.baud) + ": modules on port " + module.port +
                               " share one baud rate (" + seen.first + " has " +
                               std::to_string(seen.baud) + ")");
        if (const auto [other, free] = seen.units.emplace(module.unit, module.name); !free)
            s.fail("unit", std::to_string(module.unit) + " on port " + module.port +
                               " is taken by module " + other->second);
    }

    std::vector<ModuleSettings> readModules(const toml::table& root) {
        std::vector<ModuleSettings> modules;
        const toml::node* node = root.get("module");
        if (node == nullptr) {
            faults_.addFile(origin_ + ": no [[module]]: there is nothing to bridge");
            return modules;
        }
        const toml::array* list = node->as_array();
        if (list == nullptr || !list->is_array_of_tables() || list->empty()) {
            faults_.add(node->source(),
                        placeOf(node->source(), origin_) + "module must be tables ([[module]])");
            return modules;
        }
        modules.reserve(list->size());
        for (const toml::node& entry : *list)
            if (auto module = readModule(*entry.as_table()))
                modules.push_back(std::move(*module));
        return modules;
    }

    struct LineSeen {
        std::string port; // as the first module on it spells it
        std::string key;
        std::string first;
        int baud = 0;
        std::unordered_map<int, std::string> units;
    };

    std::string origin_;
    std::filesystem::path path_;
    ConfigUse use_;
    Faults faults_;
    std::unordered_map<std::string, toml::source_index> names_;
    std::unordered_map<std::string, std::string> lines_;  // by portKey
    std::unordered_map<std::string, LineSeen> linesSeen_; // by line
    std::unordered_map<std::string, qelsdk::config::Result<qelsdk::config::Profile>> profiles_;
};

} // namespace

bool MqttSettings::operator==(const MqttSettings& other) const {
    return broker.host == other.broker.host && broker.port == other.broker.port &&
           broker.tls == other.broker.tls && clientId == other.clientId &&
           topicPrefix == other.topicPrefix && keepaliveS == other.keepaliveS &&
           username == other.username && password == other.password && caFile == other.caFile &&
           certFile == other.certFile && keyFile == other.keyFile && discovery == other.discovery &&
           sessionExpiryS == other.sessionExpiryS && reconnectMin == other.reconnectMin &&
           reconnectMax == other.reconnectMax && sparkplug == other.sparkplug;
}

std::string portKey(const std::string& port) {
    if (port.find("://") != std::string::npos || port.find('/') != std::string::npos)
        return port;
    std::string key = lowered(port);
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    return key;
}

Result<BridgeConfig> parseBridgeConfig(std::string_view text, const std::filesystem::path& origin,
                                       ConfigUse use) {
    const auto document = qelsdk::config::detail::parseToml(text, origin.string(), kBounds);
    if (!document)
        return Failure{document.error()};
    Reader reader(origin, use);
    BridgeConfig config = reader.read(*document);
    if (!reader.faults().empty())
        return Failure{reader.faults().text()};
    return config;
}

Result<BridgeConfig> loadBridgeConfig(const std::filesystem::path& path, ConfigUse use) {
    const auto text = qelsdk::config::detail::readConfigText(path, "configuration", kBounds);
    if (!text)
        return Failure{text.error()};
    return parseBridgeConfig(*text, path, use);
}

} // namespace zarvell::bridge
