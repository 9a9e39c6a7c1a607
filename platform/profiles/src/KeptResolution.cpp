// SPDX-License-Identifier: MIT
// The resolution an open asks for, kept until a file it read or looked for changes or the
// environment points elsewhere: looking again at every open cost more than the rest of the open
// did, and reading a large port file again at each press far more.
#include "profiles/PortResolver.h"

#include "ConfigWatch.h"
#include "ConsultedPaths.h"
#include "EnvironmentPlaces.h"

#include <map>
#include <mutex>
#include <pthread.h>
#include <utility>

namespace qelsdk::config {

namespace {

using Key = std::pair<std::string, std::optional<std::string>>; // the port name, the profile
// A program that opens ever new names keeps no more than these.
constexpr std::size_t kMaxKept = 64;

struct Kept {
    std::mutex mutex;
    std::shared_ptr<const detail::Places> places;
    std::unique_ptr<detail::ConfigWatch> watch;
    std::map<Key, ResolvedPort> ports;
    // A child of fork() shares the parent's watch: reading it would take the parent's news.
    bool forked = false;
    // What these places lead to cannot be watched (a relative path, a link to nothing, a
    // network filesystem, no inotify left): each open looks again, without trying to watch.
    bool unwatchable = false;

    void forget() {
        ports.clear();
        watch.reset();
    }
};

Kept& kept() {
    static Kept instance;
    static const int registered =
        pthread_atfork([] { kept().mutex.lock(); }, [] { kept().mutex.unlock(); },
                       [] {
                           kept().forked = true;
                           kept().mutex.unlock();
                       });
    (void)registered;
    return instance;
}

Result<ResolvedPort> resolveNoting(std::string_view portName, const ResolveOptions& options,
                                   const detail::Places& places,
                                   std::vector<std::string>& consulted) {
    const detail::ConsultedPathsRecord record(consulted);
    return resolvePort(portName, options, places.portFile, places.profiles);
}

} // namespace

Result<ResolvedPort> resolvePort(std::string_view portName, const ResolveOptions& options) {
    const std::shared_ptr<const detail::Places> places = detail::placesFromEnvironment();
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    const bool placesChanged = k.forked || k.places != places;
    if (placesChanged || (k.watch && !k.watch->unchanged())) {
        if (placesChanged)
            k.unwatchable = false;
        k.forget();
        k.forked = false;
        k.places = places;
    }
    if (k.unwatchable)
        return resolvePort(portName, options, places->portFile, places->profiles);
    Key key{std::string(portName), options.profile};
    if (const auto found = k.ports.find(key); found != k.ports.end())
        return found->second;

    std::vector<std::string> consulted;
    auto first = resolveNoting(portName, options, *places, consulted);
    if (!first) // a failure is not kept: the next open says it again, or finds it mended
        return first;
    if (!consulted.empty()) {
        if (!k.watch)
            k.watch = detail::ConfigWatch::create();
        if (!k.watch || !k.watch->add(consulted)) {
            k.forget();
            k.unwatchable = true;
            return first;
        }
    }
    // Looked at again now that the watches are in place: a change made before them is in this
    // reading, one made after it they report.
    std::vector<std::string> again;
    auto second = resolveNoting(portName, options, *places, again);
    if (!second || again != consulted)
        return second;
    if (k.ports.size() >= kMaxKept)
        k.ports.clear();
    k.ports.emplace(std::move(key), *second);
    return second;
}

} // namespace qelsdk::config
