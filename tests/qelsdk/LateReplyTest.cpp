// SPDX-License-Identifier: MIT
// A unit that answers after the exchange has given up. An RTU frame does not say which request it
// answers, so its late reply looks just like the reply to the next request of the same kind: that
// request must get its own reply (or none), never the earlier one's.
#include "qelsdk/Error.h"
#include "qelsdk/RawExchange.h"

#include <diosim/Simulator.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qelsdk::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct LateCase {
    const char* name;
    const char* listen; // empty: the simulator's terminal
    int lateByMs;       // after the request, beyond the exchange's deadline on this line
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class LateReply : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateReply, IsNeverTakenForTheNextRequestsReply) {
    const LateCase& c = GetParam();
    zarvell::sim::Config config;
    config.baud = 115200;
    config.pace = true;
    config.doChannels = 16;
    if (*c.listen)
        config.listen = std::string(c.listen) + "127.0.0.1:0";
    zarvell::sim::Simulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    LineSettings line;
    line.port = *c.listen ? std::string(c.listen) + "127.0.0.1:" + std::to_string(sim.listenPort())
                          : sim.devicePath();
    line.baud = 115200;
    const auto exchange = RawExchange::open(line);
    ASSERT_TRUE(exchange) << lastError().message;

    // Coils 0-7 hold 0x0F and coils 8-15 0xF0: a reply for the one address is wrong for the other.
    const Bytes write{0x0F, 0, 0, 0, 16, 2, 0x0F, 0xF0};
    ASSERT_EQ(exchange->exchange(1, write).outcome, RawExchange::Outcome::Reply)
        << lastError().message;
    const Bytes readLow{0x01, 0, 0, 0, 8};
    const Bytes readHigh{0x01, 0, 8, 0, 8};

    sim.injectFault(1, {zarvell::sim::Fault::Delay, 1, c.lateByMs, 0});
    const auto missed = exchange->exchange(1, readLow);
    EXPECT_EQ(missed.outcome, RawExchange::Outcome::NoReply) << lastError().message;
    const auto next = exchange->exchange(1, readHigh);
    ASSERT_EQ(next.outcome, RawExchange::Outcome::Reply) << lastError().message;
    EXPECT_EQ(next.pdu, (Bytes{0x01, 1, 0xF0})) << "the late reply to the read of coils 0-7";
    const auto after = exchange->exchange(1, readLow);
    ASSERT_EQ(after.outcome, RawExchange::Outcome::Reply) << lastError().message;
    EXPECT_EQ(after.pdu, (Bytes{0x01, 1, 0x0F}));
}

// The terminal's deadline for this read is about 101 ms at 115200 baud; a device server's stream
// allows 300 ms.
INSTANTIATE_TEST_SUITE_P(Lines, LateReply,
                         ::testing::Values(LateCase{"Terminal", "", 150},
                                           LateCase{"RtuOverTcp", "rtu+tcp://", 400}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace qelsdk::test
