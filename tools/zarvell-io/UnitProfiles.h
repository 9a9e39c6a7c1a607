// SPDX-License-Identifier: MIT
// Where the module's units keep their values: --profile for every unit, else what the port file
// says for the port and for each unit, else the built-in default. Read before the port is opened,
// so that a missing or broken profile fails without touching the line.
#ifndef ZARVELL_IO_UNIT_PROFILES_H
#define ZARVELL_IO_UNIT_PROFILES_H

#include "ToolOptions.h"

#include "qelsdk/Module.h"
#include "qelsdk/config/Profile.h"

#include <map>
#include <optional>
#include <string>

namespace zarvellio {

struct UnitProfiles {
    qelsdk::config::Profile forAll;
    std::map<int, qelsdk::config::Profile> perUnit;

    void applyTo(qelsdk::Module& module) const { module.setProfiles(forAll, perUnit); }
};

// nullopt with *error set to the reader's reason.
std::optional<UnitProfiles> unitProfilesFor(const ToolOptions& options, std::string* error);

} // namespace zarvellio

#endif
