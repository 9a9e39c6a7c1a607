// SPDX-License-Identifier: MIT
// The frame-gap wait's early wake-up follows the machine: it settles where about one wake-up in
// ten comes late, so the clock is watched for a few microseconds rather than the 150 us that a
// margin fixed for any machine costs before every request. Fed with made-up wake-ups: no timing.
#include "WakeMargin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace {

using qelsdk::detail::WakeMargin;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// A small deterministic generator: the same wake-ups on every machine and library.
struct Lcg {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t below) {
        state = state * 1664525U + 1013904223U;
        return (state >> 8) % below;
    }
};

struct Machine {
    std::string name;
    std::function<microseconds(Lcg&)> lateness; // after the moment the wait asked for
    microseconds settleLow, settleHigh;         // where the margin should end up
    microseconds watchedMost;                   // the clock watched per wait, on average
};

void PrintTo(const Machine& m, std::ostream* os) {
    *os << m.name;
}

class WakeMarginSettles : public ::testing::TestWithParam<Machine> {};

TEST_P(WakeMarginSettles, WatchesTheClockBrieflyAndIsSeldomLate) {
    const Machine& m = GetParam();
    WakeMargin margin;
    Lcg random;
    for (int i = 0; i < 2000; ++i)
        margin.woke(m.lateness(random));
    EXPECT_GE(margin.margin(), m.settleLow);
    EXPECT_LE(margin.margin(), m.settleHigh);

    // Over the next waits: how often the request would go out late, and how long the clock is
    // watched on average.
    int late = 0;
    nanoseconds watched{0};
    constexpr int kWaits = 4000;
    for (int i = 0; i < kWaits; ++i) {
        const nanoseconds aimedEarly = margin.margin();
        const nanoseconds woke = m.lateness(random);
        if (woke > aimedEarly)
            ++late;
        else
            watched += aimedEarly - woke;
        margin.woke(woke);
    }
    EXPECT_GT(late, kWaits / 50);
    EXPECT_LT(late, kWaits / 5);
    EXPECT_LT(watched / kWaits, m.watchedMost);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, WakeMarginSettles,
    ::testing::Values(
        Machine{"Steady", [](Lcg&) { return microseconds(20); }, microseconds(11), microseconds(30),
                microseconds(10)},
        Machine{"Spread", [](Lcg& r) { return microseconds(15 + r.next(16)); }, microseconds(20),
                microseconds(40), microseconds(15)},
        // A wake-up in a hundred far late (another program ran): the margin does not chase it.
        Machine{"RareOutliers",
                [](Lcg& r) { return microseconds(r.next(100) == 0 ? 300 : 18 + r.next(6)); },
                microseconds(15), microseconds(40), microseconds(10)},
        // A loaded machine that wakes 200-260 us late: the margin grows past where it starts.
        Machine{"Loaded", [](Lcg& r) { return microseconds(200 + r.next(61)); }, microseconds(220),
                microseconds(280), microseconds(35)}),
    [](const ::testing::TestParamInfo<Machine>& row) { return row.param.name; });

// A process's first requests cost the start's margin on the clock; a few dozen waits learn the
// machine, so that a short-lived program (zarvell-io, a gateway just started) gains too.
TEST(WakeMargin, LearnsItsMachineWithinAFewDozenWaits) {
    WakeMargin margin;
    for (int i = 0; i < 50; ++i)
        margin.woke(microseconds(20));
    EXPECT_LT(margin.margin(), microseconds(35));
}

TEST(WakeMargin, StaysWithinItsBounds) {
    WakeMargin margin;
    EXPECT_EQ(margin.margin(), WakeMargin::kStart); // the first request of a process is on time
    for (int i = 0; i < 1000; ++i)
        margin.woke(microseconds(5000)); // a stalled machine
    EXPECT_EQ(margin.margin(), WakeMargin::kMost);
    for (int i = 0; i < 2000; ++i)
        margin.woke(nanoseconds(0)); // wake-ups exactly on time
    EXPECT_EQ(margin.margin(), nanoseconds(0));
}

} // namespace
