// SPDX-License-Identifier: MIT
// The library against the simulated module on a pseudo-terminal.
#include "SimulatorFixture.h"

#include "qelsdk/Error.h"

#include <protocol/LineTiming.h>

#include <chrono>
#include <ostream>
#include <unistd.h>

namespace qelsdk::test {
namespace {

std::uint32_t lowBits(int count) {
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

class Totals : public SimulatorTest, public ::testing::WithParamInterface<int> {};

// All channels driven high: what comes back must stop exactly at the total, and a write must not
// reach past it.
TEST_P(Totals, ValuesStopAtTheTotal) {
    startModule();
    const int total = GetParam();
    sim_->setInputs(0xFFFFFFFF);
    ASSERT_TRUE(qel_WriteDO(port_, kModule, total, 0xFFFFFFFF)) << lastError().message;
    EXPECT_EQ(sim_->outputs(), lowBits(total));

    std::uint32_t di = 0xDEAD, dout = 0xDEAD;
    ASSERT_TRUE(qel_ReadDIO(port_, kModule, total, total, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, lowBits(total));
    EXPECT_EQ(dout, lowBits(total));

    // Unequal totals: each direction keeps its own.
    ASSERT_TRUE(qel_ReadDIO(port_, kModule, total, 32, &di, &dout));
    EXPECT_EQ(di, lowBits(total));
    EXPECT_EQ(dout, lowBits(total));
}

INSTANTIATE_TEST_SUITE_P(Channels, Totals, ::testing::Values(0, 1, 8, 9, 16, 32));

TEST_F(SimulatorTest, LatchesFollowTheModuleAndClear) {
    startModule();
    // Different patterns on DI and DO, so that a swapped block shows.
    sim_->setInputs(0x05);
    ASSERT_TRUE(qel_WriteDO(port_, kModule, 32, 0x30000));
    sim_->setInputs(0x00);
    ASSERT_TRUE(qel_WriteDO(port_, kModule, 32, 0x0));

    for (const int type : {QEL_LATCH_LOW, QEL_LATCH_HIGH}) {
        SCOPED_TRACE(type);
        const bool high = type == QEL_LATCH_HIGH;
        std::uint32_t di = 0, dout = 0;
        ASSERT_TRUE(qel_ReadDIOLatch(port_, kModule, 32, 32, type, &di, &dout))
            << lastError().message;
        EXPECT_EQ(di, sim_->latch(high, false));
        EXPECT_EQ(dout, sim_->latch(high, true));
        EXPECT_NE(di, 0u);
        EXPECT_NE(dout, 0u);
        EXPECT_NE(di, dout);
        ASSERT_TRUE(qel_ReadDIOLatch(port_, kModule, 2, 17, type, &di, &dout));
        EXPECT_EQ(di, sim_->latch(high, false) & 0x3u);
        EXPECT_EQ(dout, sim_->latch(high, true) & 0x1FFFFu);
    }

    EXPECT_TRUE(qel_ClearDIOLatch(port_, kModule)) << lastError().message;
    for (const int type : {QEL_LATCH_LOW, QEL_LATCH_HIGH}) {
        std::uint32_t di = 1, dout = 1;
        ASSERT_TRUE(qel_ReadDIOLatch(port_, kModule, 32, 32, type, &di, &dout));
        EXPECT_EQ(di, 0u);
        EXPECT_EQ(dout, 0u);
    }
}

struct SimFault {
    const char* name;
    zarvell::sim::FaultPlan plan;
    ErrorCode code;
    bool answersLate = false;
};

void PrintTo(const SimFault& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public SimulatorTest, public ::testing::WithParamInterface<SimFault> {};

TEST_P(Faults, FailTheCallAndLeaveThePortUsable) {
    startModule();
    sim_->setInputs(0x3C);
    sim_->injectFault(GetParam().plan);
    const std::uint64_t answered = sim_->requestsAnswered();
    std::uint32_t di = 0xAAAA, dout = 0xBBBB;
    EXPECT_FALSE(qel_ReadDIO(port_, kModule, 8, 8, &di, &dout));
    EXPECT_EQ(lastError().code, GetParam().code) << lastError().message;
    EXPECT_EQ(di, 0xAAAAu);
    EXPECT_EQ(dout, 0xBBBBu);
    if (GetParam().answersLate) {
        // Wait until the late reply is out, so the next request does not find the module still busy
        // with the old one. The bound only stops a hang.
        ASSERT_TRUE(sim_->waitForAnswers(answered + 1, 10000));
    }

    uart_Close(port_);
    port_ = uart_Open(connection_.c_str());
    ASSERT_GT(port_, 0) << lastError().message;
    ASSERT_TRUE(qel_ReadDIO(port_, kModule, 8, 8, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0x3Cu);
}

INSTANTIATE_TEST_SUITE_P(
    Injected, Faults,
    ::testing::Values(
        SimFault{"NoReply", {zarvell::sim::Fault::NoReply}, ErrorCode::NoResponse},
        SimFault{"BadCrc", {zarvell::sim::Fault::BadCrc}, ErrorCode::CrcError},
        SimFault{"OtherUnit", {zarvell::sim::Fault::OtherUnit}, ErrorCode::OtherUnit},
        SimFault{"Truncate", {zarvell::sim::Fault::Truncate}, ErrorCode::TruncatedReply},
        SimFault{"Trailing", {zarvell::sim::Fault::TrailingBytes}, ErrorCode::TrailingBytes},
        SimFault{"TooLate", {zarvell::sim::Fault::Delay, 1, 900}, ErrorCode::NoResponse, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SimulatorTest, SlowButTimelyReplyIsAccepted) {
    startModule();
    sim_->setInputs(0x81);
    // Late by a few frame gaps of the line, far inside the think time the library allows, so that
    // a loaded machine cannot push it past the deadline.
    const auto gap = protocol::lineTiming({115200, 'N', 8, 1}).frameGap;
    const int lateMs =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(gap * 3).count());
    sim_->injectFault({zarvell::sim::Fault::Delay, 1, lateMs});
    std::uint32_t di = 0, dout = 0;
    EXPECT_TRUE(qel_ReadDIO(port_, kModule, 8, 0, &di, &dout)) << lastError().message;
    EXPECT_EQ(di, 0x81u);
}

TEST_F(SimulatorTest, RefusedArgumentsSendNothing) {
    startModule();
    const std::uint64_t before = sim_->requestsReceived();
    std::uint32_t a = 0, b = 0;
    for (const std::int32_t address : {1, MODULE_ADDRESS_FLAG, MODULE_ADDRESS_FLAG | 248, 0x3001}) {
        EXPECT_FALSE(qel_ReadDIO(port_, address, 8, 8, &a, &b));
        EXPECT_FALSE(qel_ReadDIOLatch(port_, address, 8, 8, QEL_LATCH_LOW, &a, &b));
        EXPECT_FALSE(qel_ClearDIOLatch(port_, address));
        EXPECT_FALSE(qel_WriteDO(port_, address, 8, 1));
    }
    for (const int total : {-1, 33}) {
        EXPECT_FALSE(qel_ReadDIO(port_, kModule, total, 8, &a, &b));
        EXPECT_FALSE(qel_ReadDIO(port_, kModule, 8, total, &a, &b));
        EXPECT_FALSE(qel_ReadDIOLatch(port_, kModule, total, 8, QEL_LATCH_HIGH, &a, &b));
        EXPECT_FALSE(qel_WriteDO(port_, kModule, total, 1));
    }
    EXPECT_FALSE(qel_ReadDIOLatch(port_, kModule, 8, 8, 2, &a, &b));
    EXPECT_EQ(lastError().code, ErrorCode::InvalidArgument);
    EXPECT_EQ(sim_->requestsReceived(), before);
}

// Opened through the simulator's link, which goes with it: the pseudo-terminal's own number may
// be handed to another process's terminal at once.
TEST_F(SimulatorTest, StoppedSimulatorFailsTheCallAndTheNextOpen) {
    zarvell::sim::Config config = fixedInputs32();
    config.linkPath = "/tmp/qelsdk-vanishing-module-" + std::to_string(getpid());
    startModule(config);
    uart_Close(port_);
    const std::string link = config.linkPath + ",115200";
    port_ = uart_Open(link.c_str());
    ASSERT_GT(port_, 0) << lastError().message;
    sim_->stop();
    std::uint32_t a = 0, b = 0;
    EXPECT_FALSE(qel_ReadDIO(port_, kModule, 8, 8, &a, &b));
    EXPECT_TRUE(lastError().code == ErrorCode::DeviceLost ||
                lastError().code == ErrorCode::NoResponse)
        << lastError().message;
    uart_Close(port_);
    port_ = uart_Open(link.c_str());
    EXPECT_EQ(port_, -1);
    EXPECT_EQ(lastError().code, ErrorCode::NoSuchPort) << lastError().message;
}

TEST(SimulatorLine, EveryCharacterFormatTalks) {
    for (const char* format : {"N,8,1", "E,8,1", "O,8,2", "E,8,2"}) {
        SCOPED_TRACE(format);
        zarvell::sim::Config config = fixedInputs32();
        config.baud = 9600;
        config.parity = format[0];
        config.dataBits = format[2] - '0';
        config.stopBits = format[4] - '0';
        zarvell::sim::Simulator sim(config);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        sim.setInputs(0x42);
        const std::string connection = sim.devicePath() + ",9600," + format;
        const int32_t port = uart_Open(connection.c_str());
        ASSERT_GT(port, 0) << lastError().message;
        std::uint32_t di = 0, dout = 0;
        EXPECT_TRUE(qel_ReadDIO(port, kModule, 8, 8, &di, &dout)) << lastError().message;
        EXPECT_EQ(di, 0x42u);
        uart_Close(port);
    }
}

} // namespace
} // namespace qelsdk::test
