// SPDX-License-Identifier: MIT
// How early the wait for a frame gap wakes. A timed wake-up comes some microseconds after its
// moment (up to the thread's timer slack, 50 us, and 25 to 50 us more here, more on a busy virtual
// machine and after longer sleeps), so the wait wakes early and watches the clock for the rest.
// Every microsecond it wakes too early is a microsecond of CPU on the clock, before every request:
// a fixed margin large enough for any machine made the gateway's clock-watching half of its CPU. So
// the margin follows the wake-ups this process sees: up by a large step after one that came late,
// down by a small one after one that came early (faster while it is far too early, so that a
// process learns its machine within a few dozen waits), which holds it where about one wake-up in
// ten comes late (by a few microseconds) while the clock is watched for a few microseconds.
#ifndef QELSDK_WAKE_MARGIN_H
#define QELSDK_WAKE_MARGIN_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qelsdk::detail {

class WakeMargin {
public:
    using Ns = std::chrono::nanoseconds;
    // Before anything is seen: enough for the machines we know, so that the first requests of a
    // process go out on time too.
    static constexpr Ns kStart = std::chrono::microseconds(150);
    static constexpr Ns kMost = std::chrono::microseconds(500);
    static constexpr Ns kRise = std::chrono::microseconds(9);
    static constexpr Ns kFall = std::chrono::microseconds(1);
    static constexpr Ns kNear = std::chrono::microseconds(24); // beyond: an eighth of the excess

    Ns margin() const { return Ns(margin_.load(std::memory_order_relaxed)); }

    // A wait aimed at `margin()` before its moment woke `lateness` after that aim. Racing
    // updates from several lines may lose one; the margin stays a good guess all the same.
    void woke(Ns lateness) {
        const Ns was = margin();
        const Ns now =
            lateness > was
                ? std::min(was + kRise, kMost)
                : std::max(was - std::max(kFall, (was - lateness - kNear) / 8), Ns::zero());
        margin_.store(now.count(), std::memory_order_relaxed);
    }

    // One for the process: every line of it wakes on the same machine.
    static WakeMargin& process() {
        static WakeMargin shared;
        return shared;
    }

private:
    std::atomic<std::int64_t> margin_{kStart.count()};
};

} // namespace qelsdk::detail

#endif
