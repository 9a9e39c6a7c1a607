// SPDX-License-Identifier: MIT
// Faults injected into replies, as an ordinary master sees them.
#include <cerrno>
#include <cstdint>

#include "SimFixture.h"

namespace {

using zarvell::sim::Fault;
using zarvell::sim::FaultPlan;

} // namespace

TEST_F(SimTest, EachFaultShowsTheMasterWhatItWouldOnAFaultyLine) {
    struct Row {
        const char* what;
        FaultPlan plan;
        int timeoutMs;
        int expectedErrno;    // 0: the read succeeds
        std::size_t leftOver; // bytes on the line the master did not take
    };
    const Row rows[] = {
        {"no reply", {Fault::NoReply}, kSilenceTimeoutMs, ETIMEDOUT, 0},
        {"corrupt CRC", {Fault::BadCrc}, kAnswerTimeoutMs, EMBBADCRC, 0},
        {"answer as another unit", {Fault::OtherUnit}, kAnswerTimeoutMs, EMBBADSLAVE, 0},
        {"truncated", {Fault::Truncate}, kSilenceTimeoutMs, ETIMEDOUT, 0},
        {"cut by one byte", {Fault::Truncate, 1, 0, 1}, kSilenceTimeoutMs, ETIMEDOUT, 0},
        {"later than the master waits", {Fault::Delay, 1, 300}, kSilenceTimeoutMs, ETIMEDOUT, 6},
        {"late but in time", {Fault::Delay, 1, 20}, kAnswerTimeoutMs, 0, 0},
        {"trailing bytes", {Fault::TrailingBytes}, kAnswerTimeoutMs, 0, 3},
        {"five trailing bytes", {Fault::TrailingBytes, 1, 0, 5}, kAnswerTimeoutMs, 0, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zarvell::sim::Config config;
        config.inputs = zarvell::sim::InputMode::Fixed;
        config.fixedInputs = 0xA5;
        Start(config);
        sim().injectFault(row.plan);
        master().setTimeoutMs(row.timeoutMs);

        std::uint64_t bits = 0;
        const bool ok = master().readInputs(0, 8, &bits);
        const int error = errno;
        if (row.expectedErrno == 0) {
            ASSERT_TRUE(ok) << modbus_strerror(error);
            EXPECT_EQ(bits, 0xA5u);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, row.expectedErrno) << modbus_strerror(error);
        }
        EXPECT_EQ(sim().requestsReceived(), 1u);
        if (row.plan.fault != Fault::NoReply) {
            ASSERT_TRUE(sim().waitForAnswers(1, kAnswerTimeoutMs));
        }
        EXPECT_EQ(master().drainPending(row.leftOver).size(), row.leftOver);

        // The fault was for one request only.
        master().setTimeoutMs(kAnswerTimeoutMs);
        EXPECT_TRUE(master().readInputs(0, 8, &bits)) << modbus_strerror(errno);
        TearDown();
    }
}

TEST_F(SimTest, AFaultLastsForItsCountOrUntilCleared) {
    Start();
    master().setTimeoutMs(kSilenceTimeoutMs);
    std::uint64_t bits = 0;

    sim().injectFault({Fault::NoReply, 2});
    EXPECT_FALSE(master().readCoils(0, 8, &bits));
    EXPECT_FALSE(master().readCoils(0, 8, &bits));
    EXPECT_TRUE(master().readCoils(0, 8, &bits)) << modbus_strerror(errno);
    EXPECT_EQ(sim().requestsReceived(), 3u);
    EXPECT_EQ(sim().requestsAnswered(), 1u);

    sim().injectFault({Fault::BadCrc, -1});
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(master().readCoils(0, 8, &bits));
        EXPECT_EQ(errno, EMBBADCRC);
    }
    EXPECT_EQ(sim().requestsAnswered(), 6u) << "faulty replies are replies sent";
    sim().injectFault({Fault::None});
    EXPECT_TRUE(master().readCoils(0, 8, &bits)) << modbus_strerror(errno);
}

TEST_F(SimTest, ARequestWhoseReplyIsLostStillTakesEffect) {
    Start();
    sim().injectFault({Fault::NoReply});
    master().setTimeoutMs(kSilenceTimeoutMs);
    EXPECT_FALSE(master().writeCoils(0, 8, 0x42));
    ASSERT_TRUE(sim().waitForRequests(1, kAnswerTimeoutMs));
    EXPECT_EQ(sim().outputs(), 0x42u);
}
