// SPDX-License-Identifier: MIT
// Where the port file and the profiles are looked for, as the environment gives them now.
#ifndef QELSDK_CONFIG_ENVIRONMENT_PLACES_H
#define QELSDK_CONFIG_ENVIRONMENT_PLACES_H

#include "profiles/PortFile.h"
#include "profiles/Profile.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace qelsdk::config::detail {

// The variables the places come from, unset told apart from empty (an empty QELSDK_CONFIG means
// no port file).
inline constexpr std::array<const char*, 4> kPlaceVariables{"QELSDK_CONFIG", "XDG_CONFIG_HOME",
                                                            "HOME", "QELSDK_PROFILE_DIR"};
using PlaceVariables = std::array<std::optional<std::string>, kPlaceVariables.size()>;

struct Places {
    PlaceVariables variables;
    PortFilePlaces portFile;
    ProfileFolders profiles;
};

// The places are worked out again only when a variable they come from changed since the last
// call, in any thread: building the paths was most of what an open spent finding its port file,
// and the panel opens from a new thread at each press. The same pointer while nothing changed.
std::shared_ptr<const Places> placesFromEnvironment();

} // namespace qelsdk::config::detail

#endif
