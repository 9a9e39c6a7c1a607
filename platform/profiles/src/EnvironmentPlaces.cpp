// SPDX-License-Identifier: MIT
#include "EnvironmentPlaces.h"

#include "UserFolders.h"

#include <cstdlib>

namespace qelsdk::config::detail {

namespace {

PlaceVariables placeVariables() {
    PlaceVariables values;
    for (std::size_t i = 0; i < kPlaceVariables.size(); ++i)
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
        if (const char* value = std::getenv(kPlaceVariables[i]))
            values[i] = value;
    return values;
}

} // namespace

const Places& placesFromEnvironment() {
    thread_local std::optional<Places> cached;
    PlaceVariables variables = placeVariables();
    if (!cached || cached->variables != variables) {
        const auto userFolder = userConfigFolder();
        cached =
            Places{std::move(variables), portFilePlaces(userFolder), profileFolders(userFolder)};
    }
    return *cached;
}

} // namespace qelsdk::config::detail
