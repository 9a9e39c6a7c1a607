// SPDX-License-Identifier: MIT
#include "HostLookup.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace qelsdk::detail {

namespace {

// Atomic, because the resolver can be swapped on one thread while another is looking a name up.
std::atomic<ResolverFunction> resolverFunction{nullptr};

// Shared by the caller and the lookup thread; whichever lets go last frees it, so a lookup that
// outlives its caller writes into memory that is still its own.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    addrinfo* found = nullptr;

    // Frees a list that no caller took: one that arrived after the deadline. lookUpHost nulls
    // found when it takes the list over.
    ~Pending() {
        if (found != nullptr)
            freeaddrinfo(found);
    }
};

} // namespace

void setResolverFunction(ResolverFunction resolver) {
    resolverFunction.store(resolver);
}

HostLookupResult lookUpHost(const std::string& host, int port, Clock::time_point deadline) {
    // An address written as numbers needs no resolver and no thread.
    addrinfo numeric{};
    numeric.ai_family = AF_UNSPEC;
    numeric.ai_socktype = SOCK_STREAM;
    numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* direct = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &numeric, &direct) == 0)
        return HostLookupResult{AddressList(direct), 0, false};

    // One reference stays here and one goes to the thread, so a return at the deadline leaves the
    // thread's copy valid.
    auto pending = std::make_shared<Pending>();
    ResolverFunction resolver = resolverFunction.load();
    if (resolver == nullptr)
        resolver = &::getaddrinfo;
    try {
        // host and the port text are captured by value: the detached thread may still read them
        // after the caller's own strings are gone.
        std::thread([pending, resolver, host, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            const int error = resolver(host.c_str(), service.c_str(), &hints, &found);
            {
                const std::lock_guard lock(pending->mutex);
                pending->finished = true;
                pending->error = error;
                pending->found = found;
            }
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so this is reported as the resolver's temporary failure, not
        // as a timeout.
        return HostLookupResult{nullptr, EAI_AGAIN, false};
    }
    std::unique_lock lock(pending->mutex);
    // The predicate also catches a lookup that finished before this wait began, whose notification
    // nobody heard, and it ignores spurious wakeups.
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->finished; }))
        return HostLookupResult{nullptr, 0, true};
    HostLookupResult result;
    result.error = pending->error;
    // The exchange leaves null behind, so ~Pending does not free the list a second time.
    result.addresses.reset(std::exchange(pending->found, nullptr));
    return result;
}

} // namespace qelsdk::detail
