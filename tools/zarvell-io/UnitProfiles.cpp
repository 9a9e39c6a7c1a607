// SPDX-License-Identifier: MIT
#include "UnitProfiles.h"

#include "qelsdk/config/PortResolver.h"

namespace zarvellio {

// Both profile sets come from one resolvePort call, with --profile handed over as given; a failure
// passes the resolver's own message on.
std::optional<UnitProfiles> unitProfilesFor(const ToolOptions& options, std::string* error) {
    qelsdk::config::ResolveOptions resolve;
    resolve.profile = options.profile;
    auto port = qelsdk::config::resolvePort(options.port, resolve);
    if (!port) {
        *error = port.error();
        return std::nullopt;
    }
    // port is local, so its profiles can be moved out.
    return UnitProfiles{std::move(port->portProfile), std::move(port->unitProfiles)};
}

} // namespace zarvellio
