// SPDX-License-Identifier: MIT
// The port file from TOML: every key checked and every range enforced, so that what is written
// is what the line gets.
#include "profiles/PortFile.h"

#include <posixio/ErrnoText.h>

#include "PortName.h"
#include "profiles/NetworkDevice.h"
#include "profiles/TableFields.h"
#include "profiles/TomlFile.h"
#include "profiles/Profile.h"

#include <protocol/FunctionCodes.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <sys/stat.h>
#include <unordered_map>

namespace qelsdk::config {

namespace {

using detail::TableFields;

constexpr int kMinUnit = protocol::kMinUnit;
constexpr int kMaxUnit = protocol::kMaxUnit;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isNetworkDevice(std::string_view device) {
    return device.find("://") != std::string_view::npos;
}

bool isSecureDevice(std::string_view device) {
    return startsWith(device, "mbaps://");
}

// Why the library could not open device, or nullopt when it could. A network device is read by
// the library's own rules, so that the file takes only what the open takes.
std::optional<std::string> deviceFault(const std::string& device) {
    if (isNetworkDevice(device)) {
        std::string why;
        if (!parseNetworkDevice(device, &why))
            return why;
        return std::nullopt;
    }
    if (startsWith(device, "/") && device.size() > 1)
        return std::nullopt;
    return "\"" + device +
           "\" is none of /dev/..., tcp://HOST[:PORT], rtu+tcp://HOST:PORT, mbaps://HOST[:PORT]";
}

Result<std::optional<ProfileChoice>>
readProfileChoice(const TableFields& fields, const toml::table& table, std::string_view origin) {
    const auto value = fields.string("profile");
    if (!value)
        return Failure{value.error()};
    if (!*value)
        return std::optional<ProfileChoice>{};
    std::string nameOrPath = **value;
    if (!isProfilePath(nameOrPath) && !isProfileName(nameOrPath))
        return fields.failAt("profile", "\"" + nameOrPath +
                                            "\" is neither a NAME (letters, digits, '-', '_') "
                                            "nor a path (with a '/' or ending in .toml)");
    if (isProfilePath(nameOrPath)) {
        const std::filesystem::path path(nameOrPath);
        if (path.is_relative())
            nameOrPath =
                (std::filesystem::path(origin).parent_path() / path).lexically_normal().string();
    }
    std::string place = detail::locationOf(table.get("profile")->source(), origin);
    return std::optional<ProfileChoice>{ProfileChoice{std::move(nameOrPath), std::move(place)}};
}

// "3" for unit 3; leading zeros and signs are refused so that one unit has one spelling.
std::optional<int> unitNumber(std::string_view key) {
    if (key.empty() || key.front() == '0' || key.size() > 3)
        return std::nullopt;
    int unit = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), unit);
    if (error != std::errc{} || end != key.data() + key.size() || unit < kMinUnit ||
        unit > kMaxUnit)
        return std::nullopt;
    return unit;
}

Result<std::map<int, ProfileChoice>> readUnits(const toml::node& node, const std::string& port,
                                               std::string_view origin) {
    const std::string unitsName = "[" + port + ".units]";
    const toml::table* units = node.as_table();
    if (units == nullptr)
        return Failure{detail::placeOf(node.source(), origin) + "[" + port +
                       "] units must be a table of unit numbers ([" + port + ".units.3]), not " +
                       std::string(detail::typeName(node))};
    std::map<int, ProfileChoice> profiles;
    for (const auto& [key, unitNode] : *units) {
        const std::optional<int> unit = unitNumber(key.str());
        if (!unit)
            return Failure{detail::placeOf(key.source(), origin) + unitsName + " \"" +
                           std::string(key.str()) + "\" is not a unit number " +
                           std::to_string(kMinUnit) + "-" + std::to_string(kMaxUnit)};
        const std::string unitName = "[" + port + ".units." + std::string(key.str()) + "]";
        const toml::table* unitTable = unitNode.as_table();
        if (unitTable == nullptr)
            return Failure{detail::placeOf(unitNode.source(), origin) + unitName +
                           " must be a table with a profile, not " +
                           std::string(detail::typeName(unitNode))};
        const TableFields fields(*unitTable, origin, unitName);
        if (auto unknown = fields.unknownKey({"profile"}))
            return *unknown;
        const auto choice = readProfileChoice(fields, *unitTable, origin);
        if (!choice)
            return Failure{choice.error()};
        if (!*choice)
            return fields.failAtTable("has no profile");
        profiles.emplace(*unit, **choice);
    }
    return profiles;
}

// cert, key, ca and server-name: for an mbaps:// device, and only there. The files must be there
// when the file is read, and the key readable by no other user, so that a mistake is found with
// its place in the file rather than at the first press.
Result<std::optional<TlsFiles>> readTlsFiles(const TableFields& fields, const toml::table& table,
                                             std::string_view origin, bool secure) {
    constexpr std::array<std::string_view, 4> kKeys = {"cert", "key", "ca", "server-name"};
    if (!secure) {
        for (const std::string_view key : kKeys)
            if (table.contains(key))
                return fields.failAt(key, "applies to an mbaps:// device (Modbus over TLS)");
        return std::optional<TlsFiles>{};
    }
    TlsFiles files;
    for (const auto& [key, target] :
         {std::pair{"cert", &files.cert}, {"key", &files.key}, {"ca", &files.ca}}) {
        const auto value = fields.string(key);
        if (!value)
            return Failure{value.error()};
        if (!*value)
            return fields.failAtTable(std::string("needs ") + key +
                                      " (an mbaps:// device is reached with a certificate, its "
                                      "key and the CA of the gateway's certificate)");
        std::filesystem::path path(**value);
        if (path.empty())
            return fields.failAt(key, "is empty");
        if (path.is_relative())
            path = (std::filesystem::path(origin).parent_path() / path).lexically_normal();
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            return fields.failAt(key, path.string() + ": " + posixio::errnoText(errno));
        if (!S_ISREG(status.st_mode))
            return fields.failAt(key, path.string() + " is not a file");
        if (std::string_view(key) == "key" && (status.st_mode & S_IROTH) != 0)
            return fields.failAt(key, path.string() +
                                          " can be read by other users; a private key must "
                                          "not be (chmod o-r " +
                                          path.string() + ")");
        *target = path.string();
    }
    const auto serverName = fields.string("server-name");
    if (!serverName)
        return Failure{serverName.error()};
    if (*serverName) {
        if (!endpoint::hostKind(**serverName))
            return fields.failAt("server-name",
                                 "\"" + **serverName + "\" is not a host name or address");
        files.serverName = **serverName;
    }
    return std::optional<TlsFiles>{std::move(files)};
}

template <class T> bool assign(const Result<std::optional<T>>& field, T& target) {
    if (field && *field)
        target = **field;
    return field.ok();
}

Result<PortEntry> readEntry(const toml::key& key, const toml::table& table,
                            std::string_view origin) {
    PortEntry entry;
    entry.name = std::string(key.str());
    const std::string context = "[" + entry.name + "]";
    const TableFields fields(table, origin, context);
    if (auto unknown = fields.unknownKey({"device", "rs485", "rts-active", "rts-delay-before-us",
                                          "rts-delay-after-us", "echo", "response-timeout-ms",
                                          "retries", "parity", "stop-bits", "profile", "units",
                                          "cert", "key", "ca", "server-name"}))
        return *unknown;

    const auto device = fields.string("device");
    if (!device)
        return Failure{device.error()};
    if (*device)
        if (const auto why = deviceFault(**device))
            return fields.failAt("device", *why);
    entry.device = *device;
    const bool secure = entry.device && isSecureDevice(*entry.device);
    auto tls = readTlsFiles(fields, table, origin, secure);
    if (!tls)
        return Failure{tls.error()};
    entry.tls = std::move(*tls);

    LineOptions& line = entry.line;
    const auto rs485 = fields.choice<Rs485Mode>(
        "rs485", {{"off", Rs485Mode::Off}, {"kernel", Rs485Mode::Kernel}, {"rts", Rs485Mode::Rts}});
    if (!assign(rs485, line.rs485))
        return Failure{rs485.error()};
    const auto rtsActive =
        fields.choice<RtsLevel>("rts-active", {{"high", RtsLevel::High}, {"low", RtsLevel::Low}});
    if (!assign(rtsActive, line.rtsActive))
        return Failure{rtsActive.error()};
    const auto before = fields.integer("rts-delay-before-us", 0, kMaxRtsDelayUs);
    const auto after = fields.integer("rts-delay-after-us", 0, kMaxRtsDelayUs);
    for (const auto* delay : {&before, &after})
        if (!*delay)
            return Failure{delay->error()};
    line.rtsDelayBeforeUs = static_cast<std::uint32_t>(before->value_or(0));
    line.rtsDelayAfterUs = static_cast<std::uint32_t>(after->value_or(0));
    const auto echo = fields.choice<EchoMode>(
        "echo", {{"off", EchoMode::Off}, {"on", EchoMode::On}, {"auto", EchoMode::Auto}});
    if (!assign(echo, line.echo))
        return Failure{echo.error()};
    const auto timeout =
        fields.integer("response-timeout-ms", kMinResponseTimeoutMs, kMaxResponseTimeoutMs);
    if (!timeout)
        return Failure{timeout.error()};
    if (*timeout)
        line.responseTimeoutMs = static_cast<int>(**timeout);
    const auto retries = fields.integer("retries", 0, kMaxRetries);
    if (!retries)
        return Failure{retries.error()};
    line.retries = static_cast<int>(retries->value_or(0));
    const auto parity = fields.choice<char>("parity", {{"N", 'N'}, {"E", 'E'}, {"O", 'O'}});
    if (!parity)
        return Failure{parity.error()};
    line.parity = *parity;
    const auto stopBits = fields.integer("stop-bits", 1, 2);
    if (!stopBits)
        return Failure{stopBits.error()};
    if (*stopBits)
        line.stopBits = static_cast<int>(**stopBits);

    // Settings that would do nothing are refused rather than quietly ignored.
    if (line.rs485 == Rs485Mode::Off)
        for (std::string_view rtsKey : {"rts-active", "rts-delay-before-us", "rts-delay-after-us"})
            if (table.contains(rtsKey))
                return fields.failAt(rtsKey, "needs rs485 = \"kernel\" or \"rts\"");
    if (entry.device && isNetworkDevice(*entry.device)) {
        if (line.rs485 != Rs485Mode::Off)
            return fields.failAt("rs485", "applies to a serial device, not to " + *entry.device);
        // The gateway's own serial side has its settings; nothing here would reach them.
        for (std::string_view formatKey : {"parity", "stop-bits"})
            if (table.contains(formatKey))
                return fields.failAt(formatKey, "applies to a serial device, not to " +
                                                    *entry.device + " (set it in the gateway)");
    }

    const auto profile = readProfileChoice(fields, table, origin);
    if (!profile)
        return Failure{profile.error()};
    entry.profile = *profile;
    if (const toml::node* units = table.get("units")) {
        auto profiles = readUnits(*units, entry.name, origin);
        if (!profiles)
            return Failure{profiles.error()};
        entry.unitProfiles = std::move(*profiles);
    }
    return entry;
}

} // namespace

Result<PortFile> PortFile::parse(std::string_view text, std::string_view origin) {
    const auto document = detail::parseToml(text, origin);
    if (!document)
        return Failure{document.error()};
    // toml++ keeps a table's keys sorted; a listing of the ports should follow the file.
    std::vector<std::pair<const toml::key*, const toml::node*>> ports;
    for (const auto& [key, node] : *document)
        ports.emplace_back(&key, &node);
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        const toml::source_position& x = a.first->source().begin;
        const toml::source_position& y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });

    PortFile file;
    file.origin_ = std::string(origin);
    std::vector<std::string> locations;
    // By the name as it is compared: each table is looked up once, not against every other.
    std::unordered_map<std::string, std::size_t> seen;
    seen.reserve(ports.size());
    for (const auto& [key, node] : ports) {
        const std::string name(key->str());
        const std::string at = detail::placeOf(key->source(), origin);
        if (const auto why = detail::invalidPortName(name))
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on failure
            return Failure{at + "port name \"" + name + "\" " + *why};
        const toml::table* table = node->as_table();
        if (table == nullptr)
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on failure
            return Failure{at + name + " must be a table ([" + name +
                           "] with the port's keys), not " + std::string(detail::typeName(*node))};
        const auto [earlier, added] =
            seen.try_emplace(detail::comparedPortName(name), file.entries_.size());
        if (!added) {
            const std::size_t i = earlier->second;
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on failure
            return Failure{at + "[" + name + "] names the same port as [" + file.entries_[i].name +
                           "] at " + locations[i] + " (port names are compared in any case)"};
        }
        auto entry = readEntry(*key, *table, origin);
        if (!entry)
            return Failure{entry.error()};
        file.entries_.push_back(std::move(*entry));
        locations.push_back(detail::locationOf(key->source(), origin));
    }
    return file;
}

Result<PortFile> PortFile::read(const std::filesystem::path& path) {
    const auto text = detail::readConfigText(path, "port file");
    if (!text)
        return Failure{text.error()};
    return parse(*text, path.string());
}

} // namespace qelsdk::config
