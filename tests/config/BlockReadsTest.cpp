// SPDX-License-Identifier: MIT
// Reading blocks: which two blocks share one request, and channels out of bits and packed
// registers.
#include "profiles/BlockReads.h"

#include <array>
#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

struct SpanCase {
    const char* name;
    BlockPlace first;
    int firstChannels;
    BlockPlace second;
    int secondChannels;
    std::optional<SpanningRead> expected;
};

void PrintTo(const SpanCase& span, std::ostream* out) {
    *out << span.name;
}

class SpanningReadTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanningReadTest, SpansOnlyWhereOneRequestIsCheaper) {
    const SpanCase& span = GetParam();
    EXPECT_EQ(spanningRead(span.first, span.firstChannels, span.second, span.secondChannels),
              span.expected);
}

constexpr Table kInputs = Table::DiscreteInputs;
constexpr Table kRegisters = Table::InputRegisters;

const SpanCase kSpans[] = {
    {"DefaultLowLatches",
     {kInputs, 64},
     8,
     {kInputs, 96},
     8,
     SpanningRead{{kInputs, 64, 40}, 0, 32}},
    {"DefaultFullLatches",
     {kInputs, 64},
     32,
     {kInputs, 96},
     32,
     SpanningRead{{kInputs, 64, 64}, 0, 32}},
    {"SecondBlockFirst",
     {kInputs, 96},
     8,
     {kInputs, 64},
     8,
     SpanningRead{{kInputs, 64, 40}, 32, 0}},
    {"Overlapping", {kInputs, 10}, 16, {kInputs, 20}, 16, SpanningRead{{kInputs, 10, 26}, 0, 10}},
    {"PackedRegisters",
     {kRegisters, 50},
     8,
     {kRegisters, 52},
     32,
     SpanningRead{{kRegisters, 50, 4}, 0, 2}},
    {"DifferentTables", {kInputs, 64}, 8, {Table::Coils, 96}, 8, std::nullopt},
    {"BitsTooFarApart", {kInputs, 0}, 8, {kInputs, 1000}, 8, std::nullopt},
    {"RegistersTooFarApart", {kRegisters, 0}, 32, {kRegisters, 40}, 32, std::nullopt},
    {"MoreRegistersThanARequestCarries", {kRegisters, 0}, 16, {kRegisters, 125}, 16, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Blocks, SpanningReadTest, ::testing::ValuesIn(kSpans),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BlockReads, ReadsTheAddressesThatHoldTheChannels) {
    EXPECT_EQ(blockRead({Table::Coils, 7}, 12), (ReadRequest{Table::Coils, 7, 12}));
    EXPECT_EQ(blockRead({Table::HoldingRegisters, 40}, 16),
              (ReadRequest{Table::HoldingRegisters, 40, 1}));
    EXPECT_EQ(blockRead({Table::HoldingRegisters, 40}, 17),
              (ReadRequest{Table::HoldingRegisters, 40, 2}));
}

TEST(BlockReads, TakesPackedChannelsLowestFirstAndMasksThem) {
    // Channel 17 is bit 1 of the block's second register.
    const std::array<std::uint16_t, 3> registers{0xFFFF, 0x8001, 0x0002};
    EXPECT_EQ(channelsFromRegisters(registers, 1, 32), 0x00028001u);
    EXPECT_EQ(channelsFromRegisters(registers, 1, 18), 0x00028001u & channelMask(18));
    EXPECT_EQ(channelsFromRegisters(registers, 0, 8), 0xFFu);
    // A second register past the block's channels is not read into the value.
    EXPECT_EQ(channelsFromRegisters(registers, 1, 16), 0x8001u);
}

} // namespace
} // namespace qelsdk::config::test
