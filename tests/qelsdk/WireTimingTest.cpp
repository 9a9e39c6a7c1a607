// SPDX-License-Identifier: MIT
// Character times, the 3.5-character frame gap and the deadlines.
#include "qelsdk/WireTiming.h"

#include <gtest/gtest.h>
#include <ostream>

namespace qelsdk {
namespace {

struct TimingCase {
    int baud;
    char parity;
    int dataBits;
    int stopBits;
    int bits;
    long characterUs;
    long gapUs;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.baud << ' ' << c.parity << c.dataBits << c.stopBits;
}

class Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Timing, FollowsTheCharacterFormat) {
    const TimingCase& c = GetParam();
    const WireTiming timing(LineSettings{{c.baud, c.parity, c.dataBits, c.stopBits}, "x"});
    EXPECT_EQ(timing.bitsPerCharacter, c.bits);
    EXPECT_EQ(timing.character.count(), c.characterUs);
    EXPECT_EQ(timing.frameGap.count(), c.gapUs);
}

INSTANTIATE_TEST_SUITE_P(Formats, Timing,
                         ::testing::Values(TimingCase{9600, 'N', 8, 1, 10, 1042, 3646},
                                           TimingCase{9600, 'E', 8, 1, 11, 1146, 4011},
                                           TimingCase{9600, 'O', 7, 2, 11, 1146, 4011},
                                           TimingCase{19200, 'N', 8, 1, 10, 521, 1823},
                                           // Above 19200 the gap is fixed.
                                           TimingCase{38400, 'N', 8, 1, 10, 261, 1750},
                                           TimingCase{115200, 'E', 8, 2, 12, 105, 1750}));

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
