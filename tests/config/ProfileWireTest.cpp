// SPDX-License-Identifier: MIT
// A module worked through its profile, byte for byte against a scripted slave: packed registers,
// latches in coils, spanning reads and their fallback, missing blocks, one profile per unit.
#include "FakeSlave.h"
#include "FdModule.h"
#include "ModuleOperations.h"

#include "qelsdk/Error.h"
#include "qelsdk/Module.h"
#include "qelsdk/config/Profile.h"

#include <QELSDK.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace qelsdk::test {
namespace {

constexpr std::int32_t kUnit3 = MODULE_ADDRESS_FLAG | 3;

config::Profile shipped(const char* name) {
    auto profile = config::readProfileFile(std::filesystem::path(SHIPPED_PROFILES) /
                                           (std::string(name) + ".toml"));
    EXPECT_TRUE(profile) << profile.error();
    return profile ? *profile : config::Profile{};
}

config::Profile packedWithSpans() {
    config::Profile profile = shipped("packed-registers");
    profile.spanReads = true;
    return profile;
}

struct ProfileWireCase {
    const char* name;
    std::function<config::Profile()> profile;
    Operation operation;
    std::vector<Bytes> requests; // without CRC
    std::vector<Bytes> replies;  // without CRC
    DioValues expected;
};

void PrintTo(const ProfileWireCase& c, std::ostream* out) {
    *out << c.name;
}

class ProfileWire : public ::testing::TestWithParam<ProfileWireCase> {};

TEST_P(ProfileWire, SendsTheProfilesRequestsAndShapesTheValues) {
    const ProfileWireCase& c = GetParam();
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    module.setProfiles(c.profile());
    std::vector<Bytes> replies;
    for (const Bytes& reply : c.replies)
        replies.push_back(withCrc(reply));
    slave.script(replies);

    const std::optional<DioValues> values = c.operation(module);

    ASSERT_TRUE(values) << lastError().message;
    EXPECT_EQ(lastError().code, ErrorCode::None);
    std::vector<Bytes> expectedRequests;
    for (const Bytes& request : c.requests)
        expectedRequests.push_back(withCrc(request));
    EXPECT_EQ(slave.requests(), expectedRequests);
    EXPECT_EQ(values->di, c.expected.di);
    EXPECT_EQ(values->dout, c.expected.dout);
}

const auto kPacked = [] { return shipped("packed-registers"); };
const auto kCoilLatches = [] { return shipped("coil-latches"); };

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileWire,
    ::testing::Values(
        // Channels above the total are masked off, whatever the register holds.
        ProfileWireCase{"PackedDio8x8",
                        kPacked,
                        readDio(kUnit1, 8, 8),
                        {{1, 4, 0, 30, 0, 1}, {1, 3, 0, 40, 0, 1}},
                        {{1, 4, 2, 0x00, 0xA5}, {1, 3, 2, 0x12, 0x3C}},
                        {0xA5, 0x3C}},
        // Channel 16 on is the block's second register; channel 0 is bit 0 of the first.
        ProfileWireCase{"PackedDio32x17",
                        kPacked,
                        readDio(kUnit1, 32, 17),
                        {{1, 4, 0, 30, 0, 2}, {1, 3, 0, 40, 0, 2}},
                        {{1, 4, 4, 0x80, 0x01, 0x00, 0x02}, {1, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
                        {0x00028001, 0x1FFFF}},
        ProfileWireCase{"PackedLatchesOneRequestPerBlock",
                        kPacked,
                        readLatches(8, 8, QEL_LATCH_LOW),
                        {{1, 4, 0, 50, 0, 1}, {1, 4, 0, 52, 0, 1}},
                        {{1, 4, 2, 0x00, 0x12}, {1, 4, 2, 0x00, 0x34}},
                        {0x12, 0x34}},
        ProfileWireCase{"PackedLatchesSpanning",
                        packedWithSpans,
                        readLatches(8, 20, QEL_LATCH_HIGH),
                        {{1, 4, 0, 54, 0, 4}},
                        {{1, 4, 8, 0x00, 0x12, 0xFF, 0xFF, 0x56, 0x34, 0xFF, 0xF7}},
                        {0x12, 0x75634}},
        ProfileWireCase{"PackedWrite9",
                        kPacked,
                        writeDo(9, 0xFFFFFFFF),
                        {{1, 16, 0, 40, 0, 1, 2, 0x01, 0xFF}},
                        {{1, 16, 0, 40, 0, 1}},
                        {}},
        ProfileWireCase{"PackedWrite20",
                        kPacked,
                        writeDo(20, 0x000A5A5A),
                        {{1, 16, 0, 40, 0, 2, 4, 0x5A, 0x5A, 0x00, 0x0A}},
                        {{1, 16, 0, 40, 0, 2}},
                        {}},
        ProfileWireCase{"PackedClearWritesTheRegister",
                        kPacked,
                        clearLatches(),
                        {{1, 6, 0, 60, 0, 1}},
                        {{1, 6, 0, 60, 0, 1}},
                        {}},
        ProfileWireCase{"CoilLatchesSpanning",
                        kCoilLatches,
                        readLatches(8, 8, QEL_LATCH_LOW),
                        {{1, 1, 0, 100, 0, 40}},
                        {{1, 1, 5, 0x12, 0xFF, 0xFF, 0xFF, 0x34}},
                        {0x12, 0x34}},
        ProfileWireCase{"CoilLatchesClearWrittenOn",
                        kCoilLatches,
                        clearLatches(),
                        {{1, 5, 1, 44, 0xFF, 0}},
                        {{1, 5, 1, 44, 0xFF, 0}},
                        {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProfileSpan, FallsBackToOneRequestPerBlockOnExceptionTwoAndRemembers) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    module.setProfiles(packedWithSpans());
    slave.script({withCrc({1, 0x84, 2}), withCrc({1, 4, 2, 0, 0x12}), withCrc({1, 4, 2, 0, 0x34}),
                  withCrc({1, 4, 2, 0, 0x56}), withCrc({1, 4, 2, 0, 0x78})});

    const auto low = module.readLatches(kUnit1, 8, 8, QEL_LATCH_LOW);
    ASSERT_TRUE(low) << lastError().message;
    EXPECT_EQ(low->di, 0x12u);
    EXPECT_EQ(low->dout, 0x34u);
    const auto high = module.readLatches(kUnit1, 8, 8, QEL_LATCH_HIGH);
    ASSERT_TRUE(high) << lastError().message;
    EXPECT_EQ(high->di, 0x56u);
    EXPECT_EQ(high->dout, 0x78u);

    EXPECT_EQ(slave.requests(),
              (std::vector<Bytes>{withCrc({1, 4, 0, 50, 0, 3}), withCrc({1, 4, 0, 50, 0, 1}),
                                  withCrc({1, 4, 0, 52, 0, 1}), withCrc({1, 4, 0, 54, 0, 1}),
                                  withCrc({1, 4, 0, 56, 0, 1})}));
}

TEST(ProfileSpan, AnotherExceptionToASpanFailsTheCall) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    module.setProfiles(packedWithSpans());
    slave.script({withCrc({1, 0x84, 4})});
    EXPECT_FALSE(module.readLatches(kUnit1, 8, 8, QEL_LATCH_LOW));
    EXPECT_EQ(lastError().code, ErrorCode::Exception);
    EXPECT_EQ(lastError().exceptionCode, 4);
    EXPECT_EQ(slave.requests().size(), 1u);
}

TEST(ProfileBlocks, AMissingBlockFailsNamingItWithoutTraffic) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    module.setProfiles(shipped("no-latches"));

    EXPECT_FALSE(module.readLatches(kUnit1, 8, 8, QEL_LATCH_LOW));
    EXPECT_EQ(lastError().code, ErrorCode::NotInProfile);
    EXPECT_EQ(lastError().reason, "the module has no DI low latch (profile no-latches)");
    EXPECT_EQ(lastError().message, "unit 1 on socketpair has no DI low latch (profile no-latches)");

    EXPECT_FALSE(module.readLatches(kUnit1, 0, 8, QEL_LATCH_HIGH));
    EXPECT_EQ(lastError().reason, "the module has no DO high latch (profile no-latches)");

    EXPECT_FALSE(module.clearLatches(kUnit1));
    EXPECT_EQ(lastError().reason, "the module has no latch clear (profile no-latches)");

    // A block no channel of the call needs is not asked for.
    EXPECT_TRUE(module.readLatches(kUnit1, 0, 0, QEL_LATCH_LOW)) << lastError().message;
    EXPECT_TRUE(slave.requests().empty());
}

TEST(ProfileUnits, EachUnitIsAskedWhereItsOwnProfileSays) {
    FakeSlave slave;
    FdModule module(slave.libraryFd(), fastLine());
    module.setProfiles(config::builtInDefaultProfile(), {{3, shipped("packed-registers")}});
    slave.script({withCrc({1, 2, 1, 0x0F}), withCrc({3, 4, 2, 0, 0xF0})});

    const auto unit1 = module.readDio(kUnit1, 8, 0);
    ASSERT_TRUE(unit1) << lastError().message;
    EXPECT_EQ(unit1->di, 0x0Fu);
    const auto unit3 = module.readDio(kUnit3, 8, 0);
    ASSERT_TRUE(unit3) << lastError().message;
    EXPECT_EQ(unit3->di, 0xF0u);
    EXPECT_EQ(slave.requests(),
              (std::vector<Bytes>{withCrc({1, 2, 0, 0, 0, 8}), withCrc({3, 4, 0, 30, 0, 1})}));
    EXPECT_EQ(module.profileFor(3).name, "packed-registers");
    EXPECT_EQ(module.profileFor(2).name, "default");
}

} // namespace
} // namespace qelsdk::test
