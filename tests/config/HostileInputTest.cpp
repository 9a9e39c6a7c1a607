// SPDX-License-Identifier: MIT
// Files written to hurt the readers: nesting that would run the parser out of stack, more keys
// than any file holds, and strings with a NUL or other control characters where a path, a host or
// a profile is named. Each is refused with a message naming the file; none crashes.
#include "profiles/PortFile.h"
#include "profiles/Profile.h"

#include <gtest/gtest.h>
#include <string>

namespace qelsdk::config::test {
namespace {

constexpr const char* kOrigin = "/etc/qelsdk/hostile.toml";

std::string repeated(const std::string& part, std::size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

struct HostileText {
    const char* what;
    std::string text;
    const char* expected; // in the message, after the file's name
};

std::vector<HostileText> hostileTexts() {
    const std::string deepKey = "a" + repeated(".a", 50'000);
    return {
        {"dotted key", deepKey + " = 1\n", "a key of more than 32 dotted parts"},
        {"table header", "[" + deepKey + "]\n", "a key of more than 32 dotted parts"},
        {"quoted parts", "[" + repeated("\"a\".", 40) + "a]\n", "dotted parts"},
        {"nested arrays", "x = " + repeated("[", 50'000) + "\n", "nested more than 32 deep"},
        {"nested tables", "x = " + repeated("{a=", 50'000) + "\n", "nested more than 32 deep"},
        {"many keys", repeated("x=1\n", 25'000), "more than 20000 keys"},
        {"too large", "# " + std::string(std::size_t{300} * 1024, 'x') + "\n",
         "larger than 256 kB"},
    };
}

TEST(HostileInput, DeepOrHugeTextIsRefusedBeforeTheParserSeesIt) {
    for (const HostileText& each : hostileTexts()) {
        SCOPED_TRACE(each.what);
        const auto file = PortFile::parse(each.text, kOrigin);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().rfind(kOrigin, 0), 0u) << file.error();
        EXPECT_NE(file.error().find(each.expected), std::string::npos) << file.error();
        const auto profile = parseProfile(each.text, kOrigin);
        ASSERT_FALSE(profile);
        EXPECT_NE(profile.error().find(each.expected), std::string::npos) << profile.error();
    }
}

TEST(HostileInput, NestingAsRealFilesHaveItIsStillRead) {
    // Dots inside strings, numbers and comments are not parts of a key.
    const auto file =
        PortFile::parse("# a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g\n"
                        "[COM1]\n"
                        "device = \"/dev/serial/by-id/a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p."
                        "q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g\"\n"
                        "[COM1.units.3]\nprofile = \"./x.toml\"\n",
                        kOrigin);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->entries().size(), 1u);
}

// As many tables as fit below the size cap, read whole; a name given twice is still found, with
// the place of the first.
TEST(HostileInput, APortFileAtTheSizeCapIsReadWholeAndDuplicatesFound) {
    std::string text;
    std::size_t tables = 0;
    for (; text.size() < 250'000; ++tables)
        text += "[P" + std::to_string(tables) + "]\ndevice=\"/dev/ttyUSB0\"\n";
    const auto file = PortFile::parse(text, kOrigin);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->entries().size(), tables);
    EXPECT_EQ(file->entries().back().name, "P" + std::to_string(tables - 1));

    text += "[p7]\n";
    const auto twice = PortFile::parse(text, kOrigin);
    ASSERT_FALSE(twice);
    EXPECT_NE(
        twice.error().find("[p7] names the same port as [P7] at " + std::string(kOrigin) + ":15:2"),
        std::string::npos)
        << twice.error();
}

TEST(HostileInput, ControlCharactersInNamesAndPathsAreRefused) {
    struct Case {
        const char* what;
        const char* text;
    };
    for (const Case& each : {
             Case{"NUL in a device", "[COM1]\ndevice = \"/dev/null\\u0000/ttyUSB0\"\n"},
             Case{"escape in a device", "[COM1]\ndevice = \"/dev/ttyUSB0\\u001b[2J\"\n"},
             Case{"control in a host", "[GW1]\ndevice = \"tcp://gw\\u0007.example\"\n"},
             Case{"NUL in a profile", "[COM1]\nprofile = \"./a.toml\\u0000x\"\n"},
             Case{"C1 control in a host", "[GW1]\ndevice = \"tcp://gw\\u0085.example\"\n"},
             Case{"direction override in a profile", "[COM1]\nprofile = \"\\u202e.toml\"\n"},
             Case{"tab in a unit profile", "[COM1.units.2]\nprofile = \"a\\tb.toml\"\n"},
         }) {
        SCOPED_TRACE(each.what);
        const auto file = PortFile::parse(each.text, kOrigin);
        ASSERT_FALSE(file);
        EXPECT_NE(file.error().find("holds a control character"), std::string::npos)
            << file.error();
        // The message quotes the value escaped, never with the character itself.
        for (const char c : file.error())
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << file.error();
    }
    const auto profile = parseProfile("name = \"a\\u0000b\"\n", kOrigin);
    ASSERT_FALSE(profile);
    EXPECT_NE(profile.error().find("holds a control character: \"a\\x00b\""), std::string::npos)
        << profile.error();
}

} // namespace
} // namespace qelsdk::config::test
