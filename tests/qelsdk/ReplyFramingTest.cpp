// SPDX-License-Identifier: MIT
// Finding the reply on a line that is not clean: every exchange ends by its deadline whatever
// trickles in, and noise or another unit's frame ahead of the reply is passed over.
#include "FakeSlave.h"
#include "FdModule.h"

#include "qelsdk/Error.h"
#include "qelsdk/Module.h"

#include <QELSDK.h>

#include <protocol/LineTiming.h>

#include <gtest/gtest.h>
#include <ostream>

namespace qelsdk::test {
namespace {

constexpr std::int32_t kUnit1 = MODULE_ADDRESS_FLAG | 1;
using std::chrono::microseconds;

LineSettings lineAt(int baud) {
    LineSettings line;
    line.port = "socketpair";
    line.baud = baud;
    return line;
}

microseconds frameGapAt(int baud) {
    return std::chrono::ceil<microseconds>(protocol::lineTiming({baud, 'N', 8, 1}).frameGap);
}

struct TrickleCase {
    const char* name;
    int baud;
    microseconds interval; // between the reply's bytes
};

void PrintTo(const TrickleCase& c, std::ostream* os) {
    *os << c.name;
}

class Trickle : public ::testing::TestWithParam<TrickleCase> {};

// A read-reply header promising 251 data bytes, then the rest one byte at a time: the call must
// give up long before the last byte, and the next call must work.
TEST_P(Trickle, EndsTheCallByItsDeadlineAndLeavesTheLineUsable) {
    const TrickleCase& c = GetParam();
    FakeSlave slave;
    FdModule module(slave.libraryFd(), lineAt(c.baud));
    Bytes promise = {1, 2, 251};
    promise.resize(3 + 251 + 2, 0x55);
    slave.scriptBursts({Burst{promise, microseconds(0), c.interval}});

    EXPECT_FALSE(module.readDio(kUnit1, 8, 0));
    const std::size_t sentByThen = slave.bytesSent();
    EXPECT_LT(sentByThen, promise.size() / 2) << "the call waited for the trickle";
    EXPECT_TRUE(lastError().code == ErrorCode::TruncatedReply ||
                lastError().code == ErrorCode::Noise)
        << lastError().message;
    EXPECT_NE(lastError().message.find("socketpair"), std::string::npos) << lastError().message;

    slave.cutReply();
    slave.script({withCrc({1, 2, 1, 0x5A})});
    const auto next = module.readDio(kUnit1, 8, 0);
    ASSERT_TRUE(next) << lastError().message;
    EXPECT_EQ(next->di, 0x5Au);
}

INSTANTIATE_TEST_SUITE_P(Lines, Trickle,
                         ::testing::Values(
                             // Inside the frame gap: all of it one frame that never ends.
                             TrickleCase{"At1200OneFrame", 1200, frameGapAt(1200) * 9 / 10},
                             TrickleCase{"At115200OneFrame", 115200, frameGapAt(115200) * 9 / 10},
                             // Slower than the frame gap: every byte a frame of its own.
                             TrickleCase{"At9600Every40ms", 9600, microseconds(40'000)},
                             TrickleCase{"At1200Every47ms", 1200, microseconds(47'000)}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct NoiseCase {
    const char* name;
    Bytes before; // sent first
    bool gap;     // a frame gap (with margin) between it and the reply
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoiseFirst : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseFirst, TheReplyAfterItIsTaken) {
    const NoiseCase& c = GetParam();
    FakeSlave slave;
    const int baud = 9600;
    FdModule module(slave.libraryFd(), lineAt(baud));
    const microseconds pause = c.gap ? frameGapAt(baud) * 3 : microseconds(0);
    slave.scriptBursts({Burst{c.before}, Burst{withCrc({1, 2, 1, 0xA5}), pause}});

    const auto values = module.readDio(kUnit1, 8, 0);
    ASSERT_TRUE(values) << lastError().message;
    EXPECT_EQ(values->di, 0xA5u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoiseFirst,
    ::testing::Values(NoiseCase{"StrayZero", {0x00}, true},
                      NoiseCase{"StrayByteLikeTheUnit", {0x01}, true},
                      NoiseCase{"OtherUnitsFrame", withCrc({2, 2, 1, 0x0F}), true},
                      NoiseCase{"OtherUnitsLateReply", withCrc({7, 1, 2, 0x34, 0x12}), true},
                      NoiseCase{"DamagedFrameOfThisUnit", {1, 2, 1, 0xA5, 0x00, 0x00}, true},
                      // Without a gap only the CRC can tell where the reply starts.
                      NoiseCase{"StrayBytesNoGap", {0xFF, 0x00}, false},
                      NoiseCase{"OtherUnitsFrameNoGap", withCrc({2, 2, 1, 0x0F}), false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(NoiseOnly, SaysNoiseNotNoResponse) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), lineAt(115200));
    slave.script({{0x00, 0x13}});
    EXPECT_FALSE(module.writeDo(kUnit1, 8, 1));
    EXPECT_EQ(lastError().code, ErrorCode::Noise) << lastError().message;
    EXPECT_EQ(lastError().message, "noise (2 bytes) instead of a reply from unit 1 on socketpair");
    EXPECT_EQ(lastError().device, "socketpair");
    EXPECT_EQ(lastError().unit, 1);
}

} // namespace
} // namespace qelsdk::test
