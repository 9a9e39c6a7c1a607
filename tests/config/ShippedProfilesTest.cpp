// SPDX-License-Identifier: MIT
// The profiles shipped in profiles/ load, and default.toml is the built-in profile written out.
#include "profiles/Profile.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

const std::filesystem::path kShipped = SHIPPED_PROFILES;

TEST(ShippedProfiles, AllLoadUnderTheirFileNames) {
    for (const auto& entry : std::filesystem::directory_iterator(kShipped)) {
        if (entry.path().extension() != ".toml")
            continue;
        SCOPED_TRACE(entry.path().string());
        const auto profile = readProfileFile(entry.path());
        ASSERT_TRUE(profile) << profile.error();
        EXPECT_EQ(profile->name, entry.path().stem().string());
    }
}

TEST(ShippedProfiles, DefaultFileEqualsTheBuiltInProfile) {
    auto shipped = readProfileFile(kShipped / "default.toml");
    ASSERT_TRUE(shipped) << shipped.error();
    shipped->origin = builtInDefaultProfile().origin;
    EXPECT_EQ(*shipped, builtInDefaultProfile());
}

TEST(ShippedProfiles, NoLatchesNamesWhatIsMissing) {
    const auto profile = readProfileFile(kShipped / "no-latches.toml");
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_TRUE(profile->place(Block::Di));
    EXPECT_TRUE(profile->place(Block::Do));
    EXPECT_EQ(profile->missingReason(Block::DiLowLatch),
              "the module has no DI low latch (profile no-latches)");
    EXPECT_EQ(profile->missingReason(Block::DoHighLatch),
              "the module has no DO high latch (profile no-latches)");
    EXPECT_EQ(profile->missingClearReason(), "the module has no latch clear (profile no-latches)");
}

} // namespace
} // namespace qelsdk::config::test
