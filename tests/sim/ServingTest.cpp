// SPDX-License-Identifier: MIT
// The simulated module answering an ordinary Modbus RTU master: values, loopback, latches, the
// clear coil, reads that span blocks, exceptions and unit ids.
#include <cerrno>
#include <cstdint>
#include <vector>

#include <profiles/Profile.h>

#include "SimFixture.h"

namespace {

using qelsdk::config::Block;

// Where the built-in default profile keeps a block, as a master asks for it by address.
std::uint16_t channel0(Block block) {
    return qelsdk::config::builtInDefaultProfile().place(block)->start;
}

std::uint16_t clearLatchesCoil() {
    return qelsdk::config::builtInDefaultProfile().clear->address;
}

struct Snapshot {
    std::uint64_t di = 0, doValue = 0, diLow = 0, doLow = 0, diHigh = 0, doHigh = 0;
    bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    return os << std::hex << "{di 0x" << s.di << " do 0x" << s.doValue << " diLow 0x" << s.diLow
              << " doLow 0x" << s.doLow << " diHigh 0x" << s.diHigh << " doHigh 0x" << s.doHigh
              << "}";
}

// Everything a panel's Read shows, read the way a master asks for it, one block at a time.
Snapshot ReadAll(ModbusMaster& m, int di = 8, int dout = 8) {
    Snapshot s;
    EXPECT_TRUE(m.readInputs(channel0(Block::Di), di, &s.di)) << modbus_strerror(errno);
    EXPECT_TRUE(m.readCoils(channel0(Block::Do), dout, &s.doValue));
    EXPECT_TRUE(m.readInputs(channel0(Block::DiLowLatch), di, &s.diLow));
    EXPECT_TRUE(m.readInputs(channel0(Block::DoLowLatch), dout, &s.doLow));
    EXPECT_TRUE(m.readInputs(channel0(Block::DiHighLatch), di, &s.diHigh));
    EXPECT_TRUE(m.readInputs(channel0(Block::DoHighLatch), dout, &s.doHigh));
    return s;
}

} // namespace

TEST_F(SimTest, LoopbackInputsFollowOutputsAndBothLatchTheirEdges) {
    Start();
    EXPECT_EQ(ReadAll(master()), Snapshot{}) << "the initial state is no edge";

    ASSERT_TRUE(master().writeCoils(0, 8, 0x05));
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x5, 0x5, 0, 0, 0x5, 0x5}));

    ASSERT_TRUE(master().writeCoil(0, false)); // channel 0 falls, single-coil write
    ASSERT_TRUE(master().writeCoil(7, true));  // channel 7 rises
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x84, 0x84, 0x1, 0x1, 0x85, 0x85}));

    // OFF to the clear coil is accepted and changes nothing; ON clears all four blocks.
    ASSERT_TRUE(master().writeCoil(clearLatchesCoil(), false));
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x84, 0x84, 0x1, 0x1, 0x85, 0x85}));
    ASSERT_TRUE(master().writeCoil(clearLatchesCoil(), true));
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x84, 0x84, 0, 0, 0, 0}));
    EXPECT_EQ(sim().outputs(), 0x84u);
    EXPECT_EQ(sim().latch(true, true), 0u);
}

TEST_F(SimTest, LoopbackMasksInputsToTheirOwnChannelCount) {
    zarvell::sim::Config config;
    config.diChannels = 4;
    config.doChannels = 8;
    Start(config);
    ASSERT_TRUE(master().writeCoils(0, 8, 0xF3));
    EXPECT_EQ(ReadAll(master(), 4, 8), (Snapshot{0x3, 0xF3, 0, 0, 0x3, 0xF3}));
}

TEST_F(SimTest, FixedInputsLatchTheEdgesSetInputsMakes) {
    zarvell::sim::Config config;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.fixedInputs = 0x0F;
    Start(config);
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x0F, 0, 0, 0, 0, 0}));

    sim().setInputs(0x35); // 1 and 3 fall, 4 and 5 rise
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x35, 0, 0x0A, 0, 0x30, 0}));

    ASSERT_TRUE(master().writeCoils(0, 8, 0xFF)); // outputs do not reach fixed inputs
    EXPECT_EQ(ReadAll(master()), (Snapshot{0x35, 0xFF, 0x0A, 0, 0x30, 0xFF}));
}

TEST_F(SimTest, OneReadSpansAdjacentLatchBlocks) {
    // Full 32-channel DI block, then the DO low latch: read as one request from 64 through
    // 96 + do - 1. With a short DI block the addresses between its top and the next block read 0.
    struct Row {
        int di;
        std::uint32_t diFalling;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {32, 0xFFFFFFFFu, 0x81'FFFFFFFFull},
        {8, 0xFFu, 0x81'000000FFull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.di);
        zarvell::sim::Config config;
        config.diChannels = row.di;
        config.inputs = zarvell::sim::InputMode::Fixed;
        config.fixedInputs = row.diFalling;
        Start(config);
        sim().setInputs(0);
        ASSERT_TRUE(master().writeCoils(0, 8, 0x81));
        ASSERT_TRUE(master().writeCoils(0, 8, 0x00));

        std::uint64_t bits = 0;
        ASSERT_TRUE(master().readInputs(channel0(Block::DiLowLatch), 32 + 8, &bits))
            << modbus_strerror(errno);
        EXPECT_EQ(bits, row.expected);
        TearDown();
    }
}

TEST_F(SimTest, RequestsOutsideTheMapOrMalformedGetTheirException) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> request; // unit and PDU
        std::uint8_t exception;
    };
    const Row rows[] = {
        {"holding registers are not a DIO module's", {1, 0x03, 0, 0, 0, 1}, 1},
        {"report exception status", {1, 0x07}, 1},
        {"diagnostics, whose length libmodbus does not know", {1, 0x08, 0, 0, 0x12, 0x34}, 1},
        {"gap between DI value and DI low latch", {1, 0x02, 0, 32, 0, 1}, 2},
        {"read running past the last block", {1, 0x02, 0, 190, 0, 4}, 2},
        {"read running from DI value into the gap", {1, 0x02, 0, 0, 0, 33}, 2},
        {"coil above the DO block", {1, 0x01, 0, 32, 0, 1}, 2},
        {"read running past address 65535", {1, 0x01, 0xFF, 0xFF, 0, 2}, 2},
        {"single coil above the DO channel count", {1, 0x05, 0, 8, 0xFF, 0}, 2},
        {"coils written past the DO channel count", {1, 0x0F, 0, 4, 0, 8, 1, 0xFF}, 2},
        {"read of no inputs", {1, 0x02, 0, 0, 0, 0}, 3},
        {"read of 2001 inputs", {1, 0x02, 0, 0, 0x07, 0xD1}, 3},
        {"read of no coils", {1, 0x01, 0, 0, 0, 0}, 3},
        {"clear coil given neither ON nor OFF", {1, 0x05, 0x01, 0x00, 0x12, 0x34}, 3},
        {"DO coil given neither ON nor OFF", {1, 0x05, 0, 0, 0x00, 0x01}, 3},
        {"write of no coils", {1, 0x0F, 0, 0, 0, 0, 0}, 3},
        {"byte count not matching the quantity", {1, 0x0F, 0, 0, 0, 8, 2, 0xFF, 0xFF}, 3},
    };
    Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto reply = master().exchange(row.request);
        const std::vector<std::uint8_t> expected{
            1, static_cast<std::uint8_t>(row.request[1] | 0x80), row.exception};
        EXPECT_EQ(reply, expected) << modbus_strerror(errno);
    }
    // Writing 1969 coils needs the longest frame there is.
    std::vector<std::uint8_t> tooMany{1, 0x0F, 0, 0, 0x07, 0xB1, 247};
    tooMany.resize(tooMany.size() + 247, 0);
    EXPECT_EQ(master().exchange(tooMany), (std::vector<std::uint8_t>{1, 0x8F, 3}));
    EXPECT_EQ(sim().outputs(), 0u) << "a refused write changed the outputs";
}

TEST_F(SimTest, AnotherUnitGetsSilenceAndTheNextRequestIsStillServed) {
    zarvell::sim::Config config;
    config.unit = 5;
    Start(config);
    master().setUnit(4);
    master().setTimeoutMs(kSilenceTimeoutMs);
    std::uint64_t bits = 0;
    EXPECT_FALSE(master().readCoils(0, 8, &bits));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(sim().requestsReceived(), 0u);

    master().setUnit(5);
    master().setTimeoutMs(kAnswerTimeoutMs);
    EXPECT_TRUE(master().writeCoils(0, 8, 0x3C)) << modbus_strerror(errno);
    EXPECT_EQ(sim().outputs(), 0x3Cu);
    EXPECT_EQ(sim().requestsReceived(), 1u);
}

TEST_F(SimTest, BroadcastWritesAreAppliedUnansweredAndBroadcastReadsIgnored) {
    Start();
    master().setUnit(0);
    master().setTimeoutMs(kSilenceTimeoutMs);
    modbus_write_bits(master().ctx(), 0, 8,
                      std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 0, 1}.data());
    ASSERT_TRUE(sim().waitForRequests(1, kAnswerTimeoutMs));
    EXPECT_EQ(sim().outputs(), 0x83u);

    std::uint8_t ignored[8];
    modbus_read_input_bits(master().ctx(), 0, 8, ignored);
    ASSERT_TRUE(sim().waitForRequests(2, kAnswerTimeoutMs));
    EXPECT_EQ(sim().requestsAnswered(), 0u);
    EXPECT_TRUE(master().drainPending().empty()) << "a broadcast was answered";

    master().setUnit(1);
    master().setTimeoutMs(kAnswerTimeoutMs);
    std::uint64_t di = 0;
    ASSERT_TRUE(master().readInputs(0, 8, &di));
    EXPECT_EQ(di, 0x83u);
}
