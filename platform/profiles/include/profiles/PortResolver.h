// SPDX-License-Identifier: MIT
// What the port file says for a port name typed in a connection string: its table's device, how
// the line is driven, and the module profile of each unit on it. Where the name leads in the end
// (the COMn variables, the built-in devices) is decided in the library's qelsdk/PortDevice.h,
// which asks this when it opens a port.
#ifndef QELSDK_CONFIG_PORT_RESOLVER_H
#define QELSDK_CONFIG_PORT_RESOLVER_H

#include "profiles/PortFile.h"
#include "profiles/Profile.h"
#include "profiles/Result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::config {

struct ResolvedPort {
    std::optional<std::string> device; // the table's; nullopt: none (then the built-in one)
    LineOptions line;
    std::optional<TlsFiles> tls; // an mbaps:// device's files
    std::string entryName;       // the port file's table that served the name; empty when none did
    Profile portProfile;         // for every unit without one of its own
    std::map<int, Profile> unitProfiles;

    const Profile& profileFor(int unit) const;
};

struct ResolveOptions {
    // One profile for every unit (a tool's --profile); wins over the port file's.
    std::optional<std::string> profile;
};

// Reads the port file and every profile the port needs, so that a broken one fails here, with
// the reader's message, and not in the middle of a call.
Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options,
                                 const PortFilePlaces& places, const ProfileFolders& folders);
Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options = {});

} // namespace qelsdk::config

#endif
