// SPDX-License-Identifier: MIT
#include "qelsdk/config/PortResolver.h"

#include "UserFolders.h"

#include <array>
#include <cstdlib>

namespace qelsdk::config {

namespace {

Result<Profile> loadChoice(const ProfileChoice& choice, const std::string& entryName,
                           const ProfileFolders& folders) {
    auto profile = loadProfile(choice.nameOrPath, folders);
    if (!profile)
        return Failure{choice.place + ": [" + entryName + "] " + profile.error()};
    return profile;
}

// The variables the places come from, unset told apart from empty (an empty QELSDK_CONFIG means
// no port file).
constexpr std::array<const char*, 4> kPlaceVariables{"QELSDK_CONFIG", "XDG_CONFIG_HOME", "HOME",
                                                     "QELSDK_PROFILE_DIR"};
using PlaceVariables = std::array<std::optional<std::string>, kPlaceVariables.size()>;

PlaceVariables placeVariables() {
    PlaceVariables values;
    for (std::size_t i = 0; i < kPlaceVariables.size(); ++i)
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
        if (const char* value = std::getenv(kPlaceVariables[i]))
            values[i] = value;
    return values;
}

struct Places {
    PlaceVariables variables;
    PortFilePlaces portFile;
    ProfileFolders profiles;
};

// The places are worked out again only when a variable they come from changed: building the
// paths was most of what an open spent finding its port file. The files themselves are looked
// for and read at every open, so that an edit takes effect at the next one.
const Places& placesFromEnvironment() {
    thread_local std::optional<Places> cached;
    PlaceVariables variables = placeVariables();
    if (!cached || cached->variables != variables) {
        const auto userFolder = detail::userConfigFolder();
        cached = Places{std::move(variables), detail::portFilePlaces(userFolder),
                        detail::profileFolders(userFolder)};
    }
    return *cached;
}

} // namespace

const Profile& ResolvedPort::profileFor(int unit) const {
    if (const auto own = unitProfiles.find(unit); own != unitProfiles.end())
        return own->second;
    return portProfile;
}

Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options,
                                 const PortFilePlaces& places, const ProfileFolders& folders) {
    auto file = findPortFile(places);
    if (!file)
        return Failure{file.error()};
    const std::optional<PortEntry> entry = *file ? (*file)->lookup(portName) : std::nullopt;

    ResolvedPort port;
    if (entry) {
        port.device = entry->device;
        port.line = entry->line;
        port.entryName = entry->name;
    }
    if (options.profile) {
        auto profile = loadProfile(*options.profile, folders);
        if (!profile)
            return Failure{profile.error()};
        port.portProfile = std::move(*profile);
        return port;
    }
    if (entry && entry->profile) {
        auto profile = loadChoice(*entry->profile, entry->name, folders);
        if (!profile)
            return Failure{profile.error()};
        port.portProfile = std::move(*profile);
    } else {
        auto profile = loadProfile(kDefaultProfileName, folders);
        if (!profile)
            return Failure{profile.error()};
        port.portProfile = std::move(*profile);
    }
    if (entry)
        for (const auto& [unit, choice] : entry->unitProfiles) {
            auto profile = loadChoice(choice, entry->name, folders);
            if (!profile)
                return Failure{profile.error()};
            port.unitProfiles.emplace(unit, std::move(*profile));
        }
    return port;
}

Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options) {
    const Places& places = placesFromEnvironment();
    return resolvePort(portName, options, places.portFile, places.profiles);
}

} // namespace qelsdk::config
