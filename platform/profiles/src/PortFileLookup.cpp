// SPDX-License-Identifier: MIT
// Finding the port file, and the entry a typed port name selects.
#include "profiles/PortFile.h"

#include "EnvironmentPlaces.h"
#include "PortName.h"
#include "UserFolders.h"

#include <cstdlib>
#include <system_error>

namespace qelsdk::config {

namespace {

constexpr const char* kSystemPortFile = "/etc/qelsdk/ports.toml";

bool somethingAt(const std::filesystem::path& path) {
    return detail::somethingAt(path.c_str());
}

} // namespace

std::optional<ProfileChoice> PortEntry::profileFor(int unit) const {
    if (const auto own = unitProfiles.find(unit); own != unitProfiles.end())
        return own->second;
    return profile;
}

std::optional<PortEntry> PortFile::lookup(std::string_view portName) const {
    for (const PortEntry& entry : entries_)
        if (detail::samePortName(entry.name, portName))
            return entry;
    return std::nullopt;
}

PortFilePlaces PortFilePlaces::fromEnvironment() {
    return detail::portFilePlaces(detail::userConfigFolder());
}

PortFilePlaces detail::portFilePlaces(const std::optional<std::filesystem::path>& userFolder) {
    PortFilePlaces places;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
    if (const char* named = std::getenv("QELSDK_CONFIG")) {
        if (*named == '\0')
            places.none = true;
        else
            places.required = std::filesystem::path(named);
        return places;
    }
    if (userFolder)
        places.usual.push_back(*userFolder / "ports.toml");
    places.usual.emplace_back(kSystemPortFile);
    return places;
}

Result<std::optional<PortFile>> findPortFile(const PortFilePlaces& places) {
    if (places.none)
        return std::optional<PortFile>{};
    if (places.required) {
        if (!somethingAt(*places.required))
            return Failure{"QELSDK_CONFIG names " + places.required->string() +
                           ", which does not exist"};
        auto file = PortFile::read(*places.required);
        if (!file)
            return Failure{file.error()};
        return std::optional<PortFile>{std::move(*file)};
    }
    for (const std::filesystem::path& path : places.usual) {
        // Anything at the place is read, so that an unreadable or broken file fails loudly
        // instead of letting a file further down take over.
        if (!somethingAt(path))
            continue;
        auto file = PortFile::read(path);
        if (!file)
            return Failure{file.error()};
        return std::optional<PortFile>{std::move(*file)};
    }
    return std::optional<PortFile>{};
}

Result<std::optional<PortFile>> findPortFile() {
    return findPortFile(detail::placesFromEnvironment()->portFile);
}

} // namespace qelsdk::config
