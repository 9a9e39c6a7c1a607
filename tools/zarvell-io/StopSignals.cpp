// SPDX-License-Identifier: MIT
#include "StopSignals.h"

#include <cerrno>
#include <pthread.h>

namespace zarvellio {

StopSignals::StopSignals() {
    sigemptyset(&stopSet_);
    sigaddset(&stopSet_, SIGINT);
    sigaddset(&stopSet_, SIGTERM);
    // This thread's mask: the signals are waited for here, never delivered to a handler.
    pthread_sigmask(SIG_BLOCK, &stopSet_, &previous_);
}

StopSignals::~StopSignals() {
    // A signal taken here has been handled; unblocking again would let a second one kill us
    // before the caller's exit status is out.
    if (!stopped_)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::waitUntil(std::chrono::steady_clock::time_point deadline) {
    if (stopped_)
        return true;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{};
        if (ns > 0) {
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        if (sigtimedwait(&stopSet_, nullptr, &wait) >= 0) {
            stopped_ = true;
            return true;
        }
        if (errno != EINTR)
            return false; // EAGAIN: the deadline passed
    }
}

} // namespace zarvellio
