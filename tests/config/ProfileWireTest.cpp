// SPDX-License-Identifier: MIT
// A module worked through its profile against a scripted slave: spanning reads and their
// fallback, missing blocks, one profile per unit. (Each profile's requests and values, byte for
// byte, are rows of the module's wire table, tests/qelsdk/ModuleWireTest.cpp.)
#include "FakeSlave.h"
#include "FdModule.h"
#include "ModuleOperations.h"

#include "qelsdk/Error.h"
#include "qelsdk/Module.h"
#include "profiles/Profile.h"

#include <QELSDK.h>

#include <filesystem>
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
