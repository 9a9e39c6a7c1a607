// SPDX-License-Identifier: MIT
// Where the module's units keep their values, as the session will take them: --profile for every
// unit, else what the port file says for the port and for each unit, else the built-in default.
// For a scan, which works out how long it can take before it opens the port at its first rate.
#ifndef ZARVELL_IO_UNIT_PROFILES_H
#define ZARVELL_IO_UNIT_PROFILES_H

#include "ToolOptions.h"

#include "qelsdk/config/Profile.h"

#include <map>
#include <optional>
#include <string>

namespace zarvellio {

struct UnitProfiles {
    qelsdk::config::Profile forAll;
    std::map<int, qelsdk::config::Profile> perUnit;
};

// nullopt with *error set to the reader's reason.
std::optional<UnitProfiles> unitProfilesFor(const ToolOptions& options, std::string* error);

} // namespace zarvellio

#endif
