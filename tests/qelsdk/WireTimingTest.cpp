// SPDX-License-Identifier: MIT
// Character times, the 3.5-character frame gap and the deadlines: exact in nanoseconds as the
// framing and the simulator's pacing count them, and in whole microseconds, rounded up, as the
// library's deadlines take them.
#include "qelsdk/WireTiming.h"

#include <protocol/LineTiming.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace qelsdk {
namespace {

using namespace std::chrono_literals;

struct TimingCase {
    protocol::LineSettings line;
    int bits;
    std::chrono::nanoseconds character, gap;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.line.baud << ' ' << c.line.parity << c.line.dataBits << c.line.stopBits;
}

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, CountsEveryBitOfACharacterAndFixesTheGapAboveNineteenTwoHundred) {
    const TimingCase& c = GetParam();
    const protocol::LineTiming exact = protocol::lineTiming(c.line);
    EXPECT_EQ(exact.bitsPerCharacter, c.bits);
    EXPECT_EQ(exact.character, c.character);
    EXPECT_EQ(exact.frameGap, c.gap);
    EXPECT_EQ(exact.bytes(8), c.character * 8);

    // A wait shorter than the line needs is the mistake to avoid: whole microseconds round up.
    const WireTiming timing(LineSettings{c.line, "x"});
    EXPECT_EQ(timing.bitsPerCharacter, c.bits);
    EXPECT_EQ(timing.character, std::chrono::ceil<Micros>(c.character));
    EXPECT_EQ(timing.frameGap, std::chrono::ceil<Micros>(c.gap));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Timing,
    ::testing::Values(TimingCase{{9600, 'N', 8, 1}, 10, 1'041'667ns, 3'645'835ns},
                      TimingCase{{9600, 'E', 8, 1}, 11, 1'145'834ns, 4'010'419ns},
                      TimingCase{{19200, 'N', 8, 1}, 10, 520'834ns, 1'822'919ns},
                      TimingCase{{19200, 'O', 8, 2}, 12, 625'000ns, 2'187'500ns},
                      // Above 19200 the gap is fixed.
                      TimingCase{{38400, 'N', 8, 1}, 10, 260'417ns, 1'750'000ns},
                      TimingCase{{115200, 'E', 8, 1}, 11, 95'487ns, 1'750'000ns},
                      TimingCase{{115200, 'E', 8, 2}, 12, 104'167ns, 1'750'000ns}));

TEST(Timing, ResponseTimeoutScalesWithBaudAndIsCapped) {
    const WireTiming fast(LineSettings{{115200, 'N', 8, 1}, "x"});
    const WireTiming slow(LineSettings{{1200, 'N', 8, 1}, "x"});
    EXPECT_LT(fast.responseTimeout(8, 13), slow.responseTimeout(8, 13));
    EXPECT_GT(slow.responseTimeout(8, 13), slow.frame(21));
    EXPECT_LE(slow.responseTimeout(8, 13).count(), 500'000);
    // The frames and three gaps, as the framing counts them: from the exact character time, which
    // the rounded figures above overstate by less than a microsecond each.
    const Micros wire = slow.frame(21) + 3 * slow.frameGap;
    EXPECT_LE(slow.responseTimeout(8, 13, Micros(0)), wire);
    EXPECT_GT(slow.responseTimeout(8, 13, Micros(0)), wire - Micros(21 + 3));
    // A caller's margin is not capped.
    EXPECT_EQ(slow.responseTimeout(8, 13, Micros(900'000)),
              slow.responseTimeout(8, 13, Micros(0)) + Micros(900'000));
    // Nor is the wire time itself: a frame that cannot arrive within the cap still gets its time.
    EXPECT_GT(slow.responseTimeout(100, 100), slow.frame(200));
}

} // namespace
} // namespace qelsdk
