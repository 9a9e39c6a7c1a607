// SPDX-License-Identifier: MIT
// Broken profiles: each fails with the file, the place in it and the offending key or value, and
// nothing is taken in its stead.
#include "profiles/Profile.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qelsdk::config::test {
namespace {

struct BrokenProfile {
    const char* name;
    const char* text;
    std::vector<const char*> messageParts;
};

void PrintTo(const BrokenProfile& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenProfileTest : public ::testing::TestWithParam<BrokenProfile> {};

TEST_P(BrokenProfileTest, FailsNamingTheFileAndTheKey) {
    const BrokenProfile& broken = GetParam();
    const auto profile = parseProfile(broken.text, "site/broken.toml");
    ASSERT_FALSE(profile) << "accepted: " << broken.text;
    EXPECT_EQ(profile.error().rfind("site/broken.toml:", 0), 0u) << profile.error();
    for (const char* part : broken.messageParts)
        EXPECT_NE(profile.error().find(part), std::string::npos)
            << "'" << part << "' missing from: " << profile.error();
}

const BrokenProfile kBrokenProfiles[] = {
    {"SyntaxError", "[di]\ntable = \n", {"broken.toml:2:"}},
    {"NotUtf8", "name = \"\xff\xfe\"\n", {"broken.toml:1:"}},
    {"DuplicateKey", "[di]\nstart = 1\nstart = 2\n", {"broken.toml:3:"}},
    {"IntegerTooLargeForToml", "[di]\nstart = 99999999999999999999\n", {"broken.toml:2:"}},
    {"UnknownTopLevelKey", "colour = 1\n", {":1:1: unknown key 'colour'", "expected name"}},
    {"UnknownBlock", "[dio]\ntable = \"coils\"\nstart = 0\n", {":1:2: unknown key 'dio'"}},
    {"UnknownKeyInBlock",
     "[di]\ntable = \"coils\"\nstart = 0\nstrat = 1\n",
     {":4:1: unknown key '[di] strat'"}},
    {"UnknownTable",
     "[di]\ntable = \"coil\"\nstart = 0\n",
     {":2:9: [di] table \"coil\" is not one of", "\"holding-registers\""}},
    {"DoInReadOnlyTable",
     "[do]\ntable = \"discrete-inputs\"\nstart = 0\n",
     {"[do] table \"discrete-inputs\" is not one of \"coils\", \"holding-registers\""}},
    {"ClearInReadOnlyTable",
     "[clear]\ntable = \"input-registers\"\nstart = 0\n",
     {"[clear] table \"input-registers\" is not one of \"coils\", \"holding-registers\""}},
    {"NegativeStart",
     "[di]\ntable = \"coils\"\nstart = -1\n",
     {":3:9: [di] start -1 is outside 0-65535"}},
    {"StartPastTheModel",
     "[di-low-latch]\ntable = \"coils\"\nstart = 65536\n",
     {"[di-low-latch] start 65536 is outside 0-65535"}},
    {"BitBlockReachesPastTheModel",
     "[do]\ntable = \"coils\"\nstart = 65520\n",
     {"[do] start 65520: 32 channels in coils reach address 65551, past 65535"}},
    {"RegisterBlockReachesPastTheModel",
     "[di]\ntable = \"input-registers\"\nstart = 65535\n",
     {"[di] start 65535: 32 channels in input-registers reach address 65536"}},
    {"StartAsText",
     "[di]\ntable = \"coils\"\nstart = \"0\"\n",
     {"[di] start must be an integer, not a string"}},
    {"StartWithFraction",
     "[di]\ntable = \"coils\"\nstart = 1.5\n",
     {"[di] start must be an integer"}},
    {"NoStart", "[di]\ntable = \"coils\"\n", {"[di] has no start"}},
    {"NoTable", "[do-high-latch]\nstart = 4\n", {"[do-high-latch] has no table"}},
    {"BlockNotATable", "di = 5\n", {":1:6: di must be a table", "not an integer"}},
    {"ClearValueOutOfRange",
     "[clear]\ntable = \"holding-registers\"\nstart = 9\nvalue = 70000\n",
     {"[clear] value 70000 is outside 0-65535"}},
    {"ClearCoilValueNeitherOnNorOff",
     "[clear]\ntable = \"coils\"\nstart = 9\nvalue = 2\n",
     {"[clear] value 2 for a coil is neither 1 (ON) nor 0 (OFF)"}},
    {"ClearUnknownKey",
     "[clear]\ntable = \"coils\"\nstart = 9\nvalues = 1\n",
     {"unknown key '[clear] values'", "expected table, start, value"}},
    {"SpanReadsAsText",
     "span-reads = \"yes\"\n",
     {"span-reads must be true or false, not a string"}},
    {"Empty", "", {"broken.toml:", "has neither [di] nor [do]"}},
    {"OnlyAClear", "[clear]\ntable = \"coils\"\nstart = 7\n", {"has neither [di] nor [do]"}},
    {"NameWithBlank", "name = \"my module\"\n", {"name \"my module\" may hold only letters"}},
};

INSTANTIATE_TEST_SUITE_P(Profiles, BrokenProfileTest, ::testing::ValuesIn(kBrokenProfiles),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ProfileReader, ReadsAPackedRegisterProfile) {
    const auto profile = parseProfile(R"(
name = "packed"
[di]
table = "input-registers"
start = 30
[do]
table = "holding-registers"
start = 65534
[clear]
table = "holding-registers"
start = 60
value = 0xA5
)",
                                      "site/packed.toml");
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->name, "packed");
    EXPECT_EQ(profile->origin, "site/packed.toml");
    EXPECT_EQ(profile->place(Block::Di), (BlockPlace{Table::InputRegisters, 30}));
    // Two registers for 32 channels end exactly at the last address.
    EXPECT_EQ(profile->place(Block::Do), (BlockPlace{Table::HoldingRegisters, 65534}));
    EXPECT_FALSE(profile->place(Block::DiLowLatch));
    EXPECT_EQ(profile->clear, (ClearWrite{Table::HoldingRegisters, 60, 0xA5}));
    EXPECT_FALSE(profile->spanReads);
}

TEST(ProfileReader, NamesAProfileAfterItsFileAndClearsACoilWithOn) {
    const auto profile =
        parseProfile("[do]\ntable = \"coils\"\nstart = 0\n[clear]\ntable = \"coils\"\nstart = 7\n",
                     "/x/site-7.toml");
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->name, "site-7");
    EXPECT_EQ(profile->clear, (ClearWrite{Table::Coils, 7, 1}));
    EXPECT_EQ(profile->missingReason(Block::Di), "the module has no DI (profile site-7)");
}

} // namespace
} // namespace qelsdk::config::test
