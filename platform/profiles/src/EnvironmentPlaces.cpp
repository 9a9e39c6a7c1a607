// SPDX-License-Identifier: MIT
#include "EnvironmentPlaces.h"

#include "UserFolders.h"

#include <cstdlib>
#include <mutex>

namespace qelsdk::config::detail {

namespace {

using RawValues = std::array<const char*, kPlaceVariables.size()>;

RawValues rawValues() {
    RawValues values{};
    for (std::size_t i = 0; i < kPlaceVariables.size(); ++i)
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
        values[i] = std::getenv(kPlaceVariables[i]);
    return values;
}

// Compared where they are: copying them to compare was a good part of an open's time.
bool same(const PlaceVariables& kept, const RawValues& now) {
    for (std::size_t i = 0; i < now.size(); ++i)
        if (kept[i].has_value() != (now[i] != nullptr) || (now[i] && *kept[i] != now[i]))
            return false;
    return true;
}

} // namespace

std::shared_ptr<const Places> placesFromEnvironment() {
    static std::mutex mutex;
    static std::shared_ptr<const Places> cached;
    const RawValues now = rawValues();
    const std::lock_guard lock(mutex);
    if (!cached || !same(cached->variables, now)) {
        PlaceVariables variables;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i])
                variables[i] = now[i];
        const auto userFolder = userConfigFolder();
        cached = std::make_shared<const Places>(
            Places{std::move(variables), portFilePlaces(userFolder), profileFolders(userFolder)});
    }
    return cached;
}

} // namespace qelsdk::config::detail
