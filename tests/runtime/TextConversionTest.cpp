// SPDX-License-Identifier: MIT
#include <rt/Runtime.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks how the runtime turns UTF-16 text into numbers and UTF-8: _wtol stops at the first
// character that does not belong to the number and saturates at the two limits below, and null
// pointers count as empty text.
constexpr LONG kMax = std::numeric_limits<LONG>::max();
constexpr LONG kMin = std::numeric_limits<LONG>::min();

struct WtolCase {
    const char16_t* text;
    LONG expected;
};

TEST(Wtol, ReadsLeadingDecimalNumberAndSaturates) {
    const WtolCase cases[] = {
        {u" 12", 12},
        {u"\t-7x", -7},
        {u"\r\n\v\f+5", 5},
        {u"", 0},
        {u"abc", 0},
        {u"- 5", 0},
        {u"4097", 4097},
        {u"2147483647", kMax},
        {u"2147483648", kMax},
        {u"-2147483648", kMin},
        {u"-2147483649", kMin},
        {u"99999999999999999999999", kMax},
        {u"\uFF11", 0}, // a full-width digit is not a digit
    };
    // "- 5" gives 0 because a digit must follow the sign directly.
    for (const WtolCase& c : cases)
        EXPECT_EQ(_wtol(c.text), c.expected) << rt::ToUtf8(c.text);
    EXPECT_EQ(_wtol(nullptr), 0);
}

TEST(Utf16, LengthAndViewTreatNullAsEmpty) {
    EXPECT_EQ(rt::wcslen16(nullptr), 0u);
    EXPECT_EQ(rt::wcslen16(u"COM1:"), 5u);
    EXPECT_TRUE(rt::View(nullptr).empty());
    // View() ends at the first null character, so "cd" is not seen.
    EXPECT_EQ(rt::View(u"ab\0cd"), u"ab");
}

TEST(Utf16, ConvertsToUtf8) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // Half a surrogate pair has no UTF-8 form and becomes U+FFFD, bytes EF BF BD; the text around
    // it survives.
    const Case cases[] = {
        {u"Zarvell", "Zarvell"},
        {u"Note\u00A1G", "Note\xC2\xA1G"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800z", "a\xEF\xBF\xBDz"},                // lone high surrogate
        {std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD"}, // lone low surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::ToUtf8(c.utf16), c.utf8);
}

} // namespace
