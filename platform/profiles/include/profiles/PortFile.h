// SPDX-License-Identifier: MIT
// The port file: per port name typed in the panel, the device it leads to, how the line is driven
// and which module profile each unit on it has. One TOML table per port name; a name other than
// COM1-COM9 is an alias that can be typed into the port box.
//
// Found at $QELSDK_CONFIG when set (set but empty: no port file), else at
// ${XDG_CONFIG_HOME:-~/.config}/qelsdk/ports.toml, else at /etc/qelsdk/ports.toml. The first
// place that has a file is read; a file that is there but broken fails, it is never passed over.
#ifndef QELSDK_CONFIG_PORT_FILE_H
#define QELSDK_CONFIG_PORT_FILE_H

#include "profiles/Result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsdk::config {

enum class Rs485Mode {
    Off,    // the adapter switches direction itself, or the line is RS-232
    Kernel, // the driver's RS-485 mode (TIOCSRS485)
    Rts,    // RTS raised while sending, by the library
};
enum class RtsLevel { High, Low };
enum class EchoMode {
    Off,
    On,   // every request comes back before the reply
    Auto, // a request that comes back is dropped
};

inline constexpr std::int64_t kMaxRtsDelayUs = 1'000'000;
inline constexpr std::int64_t kMinResponseTimeoutMs = 1;
inline constexpr std::int64_t kMaxResponseTimeoutMs = 10'000;
inline constexpr std::int64_t kMaxRetries = 5;

// The files of a Modbus over TLS connection (mbaps://): the library presents cert with key and
// takes the gateway's certificate only when ca signs it and it names serverName (the URL's host
// when not given). Paths are absolute (a relative one is taken from the port file's folder).
struct TlsFiles {
    std::string cert;
    std::string key;
    std::string ca;
    std::optional<std::string> serverName;
    bool operator==(const TlsFiles&) const = default;
};

struct LineOptions {
    Rs485Mode rs485 = Rs485Mode::Off;
    RtsLevel rtsActive = RtsLevel::High;
    std::uint32_t rtsDelayBeforeUs = 0;
    std::uint32_t rtsDelayAfterUs = 0;
    EchoMode echo = EchoMode::Off;
    std::optional<int> responseTimeoutMs; // nullopt: the library's own, from the line timing
    int retries = 0;
    // The character format of a serial line, where the connection string names none.
    std::optional<char> parity; // 'N', 'E' or 'O'
    std::optional<int> stopBits;
    bool operator==(const LineOptions&) const = default;
};

// A profile as the port file names it, and where it does so, so that a profile that fails to
// load can be traced to the line that asked for it.
struct ProfileChoice {
    std::string nameOrPath; // a relative path is taken from the port file's folder
    std::string place;      // "ports.toml:12:11"
    bool operator==(const ProfileChoice&) const = default;
};

struct PortEntry {
    std::string name;                  // the table's name as written in the file
    std::optional<std::string> device; // nullopt: the name's built-in mapping (COMn, /dev/NAME)
    LineOptions line;
    std::optional<TlsFiles> tls; // an mbaps:// device's
    std::optional<ProfileChoice> profile;
    std::map<int, ProfileChoice> unitProfiles;

    // The unit's own profile, else the port's; nullopt: the default profile.
    std::optional<ProfileChoice> profileFor(int unit) const;
};

class PortFile {
public:
    // origin is the file the text came from: messages name it and relative profile paths are
    // taken from its folder.
    static Result<PortFile> parse(std::string_view text, std::string_view origin);
    static Result<PortFile> read(const std::filesystem::path& path);

    // The entry a typed port name selects: any case, a trailing ':' ignored.
    std::optional<PortEntry> lookup(std::string_view portName) const;
    // All entries in the order of the file.
    const std::vector<PortEntry>& entries() const { return entries_; }
    const std::string& origin() const { return origin_; }

private:
    std::string origin_;
    std::vector<PortEntry> entries_;
};

struct PortFilePlaces {
    // From QELSDK_CONFIG: this file and no other, and it must be there.
    std::optional<std::filesystem::path> required;
    // QELSDK_CONFIG set but empty: no port file at all.
    bool none = false;
    // Otherwise these in order; a place without a file is passed over.
    std::vector<std::filesystem::path> usual;

    static PortFilePlaces fromEnvironment();
};

// nullopt inside the result: there is no port file.
Result<std::optional<PortFile>> findPortFile(const PortFilePlaces& places);
Result<std::optional<PortFile>> findPortFile();

} // namespace qelsdk::config

#endif
