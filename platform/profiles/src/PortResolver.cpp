// SPDX-License-Identifier: MIT
#include "profiles/PortResolver.h"

#include "EnvironmentPlaces.h"

namespace qelsdk::config {

namespace {

Result<Profile> loadChoice(const ProfileChoice& choice, const std::string& entryName,
                           const ProfileFolders& folders) {
    auto profile = loadProfile(choice.nameOrPath, folders);
    if (!profile)
        return Failure{choice.place + ": [" + entryName + "] " + profile.error()};
    return profile;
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
        port.tls = entry->tls;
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

// Each open reads the port file and its profiles again, so an edit is seen at the next one.
Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options) {
    const std::shared_ptr<const detail::Places> places = detail::placesFromEnvironment();
    return resolvePort(portName, options, places->portFile, places->profiles);
}

} // namespace qelsdk::config
