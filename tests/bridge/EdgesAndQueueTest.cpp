// SPDX-License-Identifier: MIT
// The edges between two readings, with and without captured latches, and the delivery queue's
// bound.
#include "DeliveryQueue.h"
#include "Edges.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zarvell::bridge {
namespace {

modulevalues::ModuleReading reading(std::uint32_t di, std::uint32_t dout, std::uint32_t diLow = 0,
                                    std::uint32_t diHigh = 0) {
    modulevalues::ModuleReading r;
    r.values = {di, dout, diLow, 0u, diHigh, 0u};
    return r;
}

struct EdgeCase {
    const char* name;
    std::uint32_t before;
    std::uint32_t after;
    std::uint32_t low, high; // the DI latches of the second reading
    bool captured;
    std::vector<Edge> edges;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class Edges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(Edges, AreTheOnesTheReadingsShow) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(
        edgesBetween(reading(c.before, 0), reading(c.after, 0, c.low, c.high), 8, 8, c.captured),
        c.edges);
}

constexpr auto Di = EdgeBlock::Di;

INSTANTIATE_TEST_SUITE_P(
    Bridge, Edges,
    ::testing::Values(EdgeCase{"NoChange", 0x1, 0x1, 0, 0, true, {}},
                      EdgeCase{"RisingAndFalling",
                               0x1,
                               0x4,
                               0x1,
                               0x4,
                               true,
                               {{Di, 0, false, false}, {Di, 2, true, false}}},
                      EdgeCase{"PulseSeenInTheLatches",
                               0x0,
                               0x0,
                               0x2,
                               0x2,
                               true,
                               {{Di, 1, true, true}, {Di, 1, false, true}}},
                      EdgeCase{"DipSeenInTheLatches",
                               0x2,
                               0x2,
                               0x2,
                               0x2,
                               true,
                               {{Di, 1, false, true}, {Di, 1, true, true}}},
                      EdgeCase{"OneLatchIsNoPulse", 0x0, 0x0, 0x0, 0x2, true, {}},
                      EdgeCase{"LatchesNotClearedSayNothing", 0x0, 0x0, 0x2, 0x2, false, {}},
                      EdgeCase{"ChannelsAboveTheTotalIgnored", 0x0, 0x100, 0, 0x100, true, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DeliveryQueue, DropsTheOldestEventsButNeverAState) {
    DeliveryQueue queue(3);
    queue.push({"s", "state 1", true, "state/a", std::nullopt});
    for (int i = 0; i < 5; ++i)
        queue.push({"e", "event " + std::to_string(i), false, {}, std::nullopt});
    queue.push({"s", "state 2", true, "state/a", std::nullopt});
    EXPECT_EQ(queue.dropped(), 3u);
    EXPECT_EQ(queue.takeNewlyDropped(), 3u);
    EXPECT_EQ(queue.takeNewlyDropped(), 0u);
    std::vector<std::string> left;
    while (auto m = queue.pop())
        left.push_back(m->payload);
    // The newer state replaced the older in the queue, behind the events before it.
    EXPECT_EQ(left, (std::vector<std::string>{"event 3", "event 4", "state 2"}));
}

TEST(DeliveryQueue, KeepsEveryStateEvenPastTheLimit) {
    DeliveryQueue queue(2);
    for (const char* key : {"state/a", "state/b", "state/c"})
        queue.push({"s", key, true, key, std::nullopt});
    queue.push({"e", "event", false, {}, std::nullopt});
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.dropped(), 1u);
}

} // namespace
} // namespace zarvell::bridge
