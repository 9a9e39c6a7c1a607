// SPDX-License-Identifier: MIT
#include <rt/Runtime.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

// Pins down the text and return value of the runtime's wsprintfW and sprintf when the target is an
// array whose size they can see. On success both return the length without the terminator; an
// unknown conversion or an argument that does not match it gives -1 and empty text. They differ on
// text too long for the array: wsprintfW cuts it and returns the shortened length, while sprintf
// refuses it with -1.
TEST(WsprintfW, HexFieldAsThePanelShowsIt) {
    struct Case {
        DWORD value;
        const char16_t* expected;
    };
    const Case cases[] = {{0, u"0x0"},
                          {15, u"0xf"},
                          {255, u"0xff"},
                          {0x1000, u"0x1000"},
                          {0xffffffff, u"0xffffffff"}};
    for (const Case& c : cases) {
        WCHAR text[20];
        const int length = wsprintfW(text, _T("0x%lx"), c.value);
        EXPECT_EQ(std::u16string(text), c.expected);
        EXPECT_EQ(length, static_cast<int>(rt::wcslen16(c.expected)));
    }
}

TEST(WsprintfW, DecimalAndStrings) {
    WCHAR text[40];
    // 2 + 1 + 10 + 1 + 8 = 22 characters, separators included.
    EXPECT_EQ(wsprintfW(text, _T("%d|%ld|%x"), -2, 2147483647, 0xfffffffeu), 22);
    EXPECT_EQ(std::u16string(text), u"-2|2147483647|fffffffe");
    const WCHAR* none = nullptr;
    // A null string argument prints as nothing and is not an error; the emoji, a surrogate pair,
    // passes through whole.
    wsprintfW(text, _T("[%ls|%ls]"), u"Port\u00A1\U0001F600", none);
    EXPECT_EQ(std::u16string(text), u"[Port\u00A1\U0001F600|]");
}

TEST(WsprintfW, ArrayOverloadCutsAtTheArray) {
    struct Guarded {
        WCHAR text[8];
        // Lies directly behind text, so a write past its eight units would change the G's.
        WCHAR guard[4] = {u'G', u'G', u'G', 0};
    } out;
    // The full text has 14 characters; seven and the terminator fit, and the return value counts
    // those seven, not the 14.
    const int length = wsprintfW(out.text, _T("%ls-%d"), u"abcdefgh", 12345);
    EXPECT_EQ(std::u16string(out.text), u"abcdefg");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::u16string(out.guard), u"GGG");
    wsprintfW(out.text, _T("0x%lx"), 0x12345678u);
    EXPECT_EQ(std::u16string(out.text), u"0x12345");
    EXPECT_EQ(std::u16string(out.guard), u"GGG");
}

TEST(WsprintfW, UnknownConversionOrMistypedArgumentLeavesEmptyText) {
    WCHAR text[20] = u"old";
    EXPECT_EQ(wsprintfW(text, _T("a%qb"), 1), -1);
    EXPECT_EQ(text[0], 0);
    // Conversions, flags and widths the panel does not use are refused as unknown.
    for (const char16_t* format : {u"%u", u"%X", u"%c", u"%s", u"%#x", u"%4d", u"%%", u"%"}) {
        // Refilled in each round so that the empty text below proves this very call cleared it;
        // copy() adds no terminator, so the next line does.
        std::u16string(u"old").copy(text, 3);
        text[3] = 0;
        EXPECT_EQ(wsprintfW(text, format, 5), -1) << rt::ToUtf8(format);
        EXPECT_EQ(text[0], 0) << rt::ToUtf8(format);
    }
    EXPECT_EQ(wsprintfW(text, _T("%ls"), 5), -1); // an integer where a string belongs
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(wsprintfW(text, _T("%x"), u"text"), -1); // a string where an integer belongs
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(wsprintfW(text, _T("%d %d"), 5), -1); // one argument short
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(wsprintfW(text, nullptr, 5), -1);
    EXPECT_EQ(text[0], 0);
}

TEST(WsprintfW, StopsAtTheControllerLimitInALargerArray) {
    std::u16string big(2000, u'x');
    WCHAR buffer[1100];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const int length = wsprintfW(buffer, _T("%ls"), big.c_str());
    // At most 1023 units and the terminator are written, although the array has room for 1100; the
    // '#' still at index 1024 shows that nothing went further.
    EXPECT_EQ(length, 1023);
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], u'#');
}

struct ConnectCase {
    const char16_t* port;
    int baud;
    const char* expected;
    int result;
};

TEST(Sprintf, PanelConnectionString) {
    const ConnectCase cases[] = {
        {u"COM1:", 9600, "COM1:,9600", 10},
        {u"", 9600, ",9600", 5},
        {u"COM1:", 0, "COM1:,0", 7},
        {u"COM1:", -1, "COM1:,-1", 8},
        {u"COM123456", 123456789, "COM123456,123456789", 19}, // 19 characters: fits exactly
        {u"COM123456", 1234567890, "", -1},                   // one more: refused, never cut
        {u"COM123456", -123456789, "", -1},
        {u"C\u0100M1:", 9600, "C?M1:,9600", 10},
        {u"C\U0001F600:", 9600, "C?:,9600", 8}, // one character, one '?'
        {u"\u00FF", 1, "\xFF,1", 3},            // 8-bit characters stay
    };
    for (const ConnectCase& c : cases) {
        char szConnect[20];
        WCHAR szPort[10] = {};
        // At most nine units go into ten zeroed ones, so szPort stays terminated; COM123456 uses
        // all nine.
        std::u16string(c.port).copy(szPort, 9);
        const int nBaud = c.baud;
        const int result = sprintf(szConnect, "%ls,%d", szPort, nBaud);
        EXPECT_STREQ(szConnect, c.expected) << rt::ToUtf8(c.port) << "," << c.baud;
        EXPECT_EQ(result, c.result);
    }
}

TEST(Sprintf, NeverWritesPastTheArray) {
    struct Guarded {
        char text[20];
        char guard[4] = "GGG";
    } out;
    // 20 + 1 + 4 = 25 characters cannot fit in 20 bytes, so the call is refused and no part of the
    // text is left behind.
    EXPECT_EQ(sprintf(out.text, "%ls,%d", u"0123456789ABCDEFGHIJ", 9600), -1);
    EXPECT_STREQ(out.text, "");
    EXPECT_STREQ(out.guard, "GGG");
}

TEST(Sprintf, OtherConversionsAndMistypedArgumentsLeaveEmptyText) {
    char text[64];
    EXPECT_EQ(sprintf(text, "%ls", "8-bit where UTF-16 belongs"), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sprintf(text, "%s", "8-bit"), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sprintf(text, "%u|%05d", 7u, 5), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(sprintf(text, "%d,%d", 5), -1); // one argument short
    EXPECT_STREQ(text, "");
}

} // namespace
