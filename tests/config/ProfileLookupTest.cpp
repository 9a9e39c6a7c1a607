// SPDX-License-Identifier: MIT
// A profile given as NAME or path: which values are which, and the order of the folders.
#include "ConfigTestSupport.h"
#include "profiles/Profile.h"

#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

std::string profileText(const char* name, int diStart) {
    return std::string("name = \"") + name +
           "\"\n[di]\ntable = \"coils\"\nstart = " + std::to_string(diStart) + "\n";
}

class ProfileLookup : public IsolatedConfigTest {
protected:
    ProfileFolders folders() const {
        return {temp.path() / "user", temp.path() / "installed", temp.path() / "extra"};
    }
    // The DI start tells which copy of a profile was read.
    int diStartOf(std::string_view nameOrPath) const {
        const auto profile = loadProfile(nameOrPath, folders());
        EXPECT_TRUE(profile) << profile.error();
        if (!profile || !profile->place(Block::Di))
            return -1;
        return profile->place(Block::Di)->start;
    }
};

TEST(ProfileNames, TellPathsFromNames) {
    EXPECT_TRUE(isProfilePath("./site.toml"));
    EXPECT_TRUE(isProfilePath("site.toml"));
    EXPECT_TRUE(isProfilePath("profiles/site"));
    EXPECT_FALSE(isProfilePath("packed-registers"));
    EXPECT_TRUE(isProfileName("Packed_Registers-2"));
    for (const char* refused : {"", "my profile", "site.v2", "caf\xc3\xa9", "a;b"})
        EXPECT_FALSE(isProfileName(refused)) << refused;
}

TEST_F(ProfileLookup, RefusesAValueThatIsNeitherNameNorPath) {
    const auto profile = loadProfile("site.v2", folders());
    ASSERT_FALSE(profile);
    EXPECT_NE(profile.error().find("invalid profile name \"site.v2\""), std::string::npos)
        << profile.error();
}

TEST_F(ProfileLookup, TakesTheUserFolderThenInstalledThenExtra) {
    temp.write("user/site.toml", profileText("site", 1));
    temp.write("installed/site.toml", profileText("site", 2));
    temp.write("extra/site.toml", profileText("site", 3));
    temp.write("installed/plant.toml", profileText("plant", 2));
    temp.write("extra/plant.toml", profileText("plant", 3));
    temp.write("extra/bench.toml", profileText("bench", 3));
    EXPECT_EQ(diStartOf("site"), 1);
    EXPECT_EQ(diStartOf("plant"), 2);
    EXPECT_EQ(diStartOf("bench"), 3);
}

TEST_F(ProfileLookup, DefaultIsBuiltInUnlessTheUserHasOne) {
    temp.write("installed/default.toml", profileText("default", 2));
    const auto builtIn = loadProfile("default", folders());
    ASSERT_TRUE(builtIn) << builtIn.error();
    EXPECT_EQ(*builtIn, builtInDefaultProfile());

    temp.write("user/default.toml", profileText("default", 1));
    EXPECT_EQ(diStartOf("default"), 1);
}

TEST_F(ProfileLookup, ABrokenFileIsNotPassedOverForTheNextFolder) {
    temp.write("user/site.toml", "[di]\ntable = \"coil\"\nstart = 0\n");
    temp.write("installed/site.toml", profileText("site", 2));
    const auto profile = loadProfile("site", folders());
    ASSERT_FALSE(profile);
    EXPECT_NE(profile.error().find((temp.path() / "user/site.toml").string() + ":2:9:"),
              std::string::npos)
        << profile.error();
}

TEST_F(ProfileLookup, AMissingNameListsTheFoldersLookedIn) {
    const auto profile = loadProfile("nowhere", folders());
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error(), "no profile named \"nowhere\" (looked for nowhere.toml in " +
                                   (temp.path() / "user").string() + ", " +
                                   (temp.path() / "installed").string() + ", " +
                                   (temp.path() / "extra").string() + " ($QELSDK_PROFILE_DIR))");
    ProfileFolders withoutExtra = folders();
    withoutExtra.extra.reset();
    const auto unset = loadProfile("nowhere", withoutExtra);
    ASSERT_FALSE(unset);
    EXPECT_NE(unset.error().find("; $QELSDK_PROFILE_DIR, not set, names one more)"),
              std::string::npos)
        << unset.error();
}

TEST_F(ProfileLookup, APathIsReadAsItStands) {
    const auto file = temp.write("elsewhere/odd name.toml", profileText("odd", 7));
    EXPECT_EQ(diStartOf(file.string()), 7);
    const auto missing = loadProfile((temp.path() / "none.toml").string(), folders());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "profile " + (temp.path() / "none.toml").string() + " does not exist");
}

TEST_F(ProfileLookup, FoldersComeFromTheEnvironment) {
    ProfileFolders fromHome = ProfileFolders::fromEnvironment();
    EXPECT_EQ(fromHome.user, temp.path() / "home/.config/qelsdk/profiles");
    EXPECT_FALSE(fromHome.extra);
    ASSERT_TRUE(fromHome.installed);
    EXPECT_EQ(fromHome.installed->filename(), "profiles");

    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    environment.set("QELSDK_PROFILE_DIR", (temp.path() / "tree").string());
    ProfileFolders fromXdg = ProfileFolders::fromEnvironment();
    EXPECT_EQ(fromXdg.user, temp.path() / "xdg/qelsdk/profiles");
    EXPECT_EQ(fromXdg.extra, temp.path() / "tree");

    // A relative XDG_CONFIG_HOME is not a base directory; HOME's is taken instead.
    environment.set("XDG_CONFIG_HOME", "relative/config");
    environment.set("QELSDK_PROFILE_DIR", "");
    ProfileFolders fromRelative = ProfileFolders::fromEnvironment();
    EXPECT_EQ(fromRelative.user, temp.path() / "home/.config/qelsdk/profiles");
    EXPECT_FALSE(fromRelative.extra);
}

TEST_F(ProfileLookup, ANameIsFoundThroughTheEnvironment) {
    environment.set("XDG_CONFIG_HOME", (temp.path() / "xdg").string());
    temp.write("xdg/qelsdk/profiles/site.toml", profileText("site", 5));
    const auto profile = loadProfile("site");
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->place(Block::Di)->start, 5);
}

} // namespace
} // namespace qelsdk::config::test
