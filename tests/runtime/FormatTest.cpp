// SPDX-License-Identifier: MIT
#include <rt/Runtime.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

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

TEST(WsprintfW, ConversionsAndFlags) {
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%lX", u"FFFFFFFE"},   {u"%x", u"fffffffe"},         {u"%ld", u"-2"},
        {u"%d", u"-2"},          {u"%lu", u"4294967294"},      {u"%u", u"4294967294"},
        {u"%#x", u"0xfffffffe"}, {u"%12d|", u"          -2|"}, {u"%-5d|", u"-2   |"},
        {u"%05d", u"-0002"},     {u"%.4x", u"fffffffe"},       {u"100%%", u"100%"},
    };
    for (const Case& c : cases) {
        WCHAR typed[40];
        wsprintfW(typed, c.format, 0xfffffffeu);
        EXPECT_EQ(std::u16string(typed), c.expected) << rt::ToUtf8(c.format);
    }
}

TEST(WsprintfW, StringsAndCharacters) {
    WCHAR text[40];
    wsprintfW(text, _T("[%s|%ls|%c|%hs]"), u"Port\u00A1", u"\U0001F600", WCHAR{u'\u0100'}, "8bit");
    EXPECT_EQ(std::u16string(text), u"[Port\u00A1|\U0001F600|\u0100|8bit]");
    const WCHAR* none = nullptr;
    wsprintfW(text, _T("<%s><%5s><%-3s><%.2s>"), none, u"ab", u"c", u"xyz");
    EXPECT_EQ(std::u16string(text), u"<><   ab><c  ><xy>");
}

TEST(WsprintfW, ArrayOverloadCutsAtTheArray) {
    struct Guarded {
        WCHAR text[8];
        WCHAR guard[4] = {u'G', u'G', u'G', 0};
    } out;
    const int length = wsprintfW(out.text, _T("%s-%d"), u"abcdefgh", 12345);
    EXPECT_EQ(std::u16string(out.text), u"abcdefg");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(std::u16string(out.guard), u"GGG");

    // Wide padding is cut as well, not written past the end.
    wsprintfW(out.text, _T("%4000d"), 1);
    EXPECT_EQ(std::u16string(out.text), u"       ");
    EXPECT_EQ(std::u16string(out.guard), u"GGG");
}

TEST(WsprintfW, UnknownConversionOrMistypedArgumentLeavesEmptyText) {
    WCHAR text[20] = u"old";
    EXPECT_EQ(wsprintfW(text, _T("a%qb"), 1), -1);
    EXPECT_EQ(text[0], 0);
    std::u16string old = u"old";
    old.copy(text, 3);
    text[3] = 0;
    EXPECT_EQ(wsprintfW(text, _T("%s"), 5), -1); // an integer where a string belongs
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
    const int length = wsprintfW(buffer, _T("%s"), big.c_str());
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
    EXPECT_EQ(sprintf(out.text, "%s%s", "0123456789", "0123456789"), -1);
    EXPECT_STREQ(out.text, "");
    EXPECT_STREQ(out.guard, "GGG");
}

TEST(Sprintf, OtherConversions) {
    char text[64];
    const unsigned char small = 200;
    EXPECT_EQ(
        sprintf(text, "%s|%u|%x|%lx|%ld|%c|%%|%08X", "abc", 7u, 255, 0xffffffffu, -5L, 'Z', small),
        33);
    EXPECT_STREQ(text, "abc|7|ff|ffffffff|-5|Z|%|000000C8");
    EXPECT_EQ(sprintf(text, "%ls", "8-bit where UTF-16 belongs"), -1);
    EXPECT_STREQ(text, "");
}

} // namespace
