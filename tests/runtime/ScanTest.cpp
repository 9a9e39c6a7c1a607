// SPDX-License-Identifier: MIT
#include <cstdio>

#include <rt/Runtime.h>

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    int count;
    DWORD value; // the value after the scan; 0 when nothing was stored
};

TEST(Sscanf, PanelHexScan) {
    const HexCase cases[] = {
        {"ff", 1, 0xff},
        {"FF", 1, 0xff},
        {"0xff", 1, 0xff},
        {" 0xFF", 1, 0xff},
        {"\t\r\n 1f", 1, 0x1f},
        {"", EOF, 0},
        {" \t\n", EOF, 0},
        {"zz", 0, 0},
        {"x5", 0, 0},
        {"12g4", 1, 0x12},
        {"-1", 1, 0xffffffff},
        {"-ffffffff", 1, 1},
        {"+0x5", 1, 5},
        {"-", 0, 0},
        {"0x", 1, 0},
        {"0xg", 1, 0},
        {"\x11", 0, 0}, // the low byte of the full-width digit U+FF11
        {"ffffffff", 1, 0xffffffff},
        {"123456789", 1, 0xffffffff}, // more than 32 bits saturates
        {"-123456789", 1, 0xffffffff},
        {"00000000000ff", 1, 0xff}, // leading zeros are not significant
        {"fffffffffffffffffffffffffff", 1, 0xffffffff},
    };
    for (const HexCase& c : cases) {
        char szBuf[32] = {};
        std::string(c.text).copy(szBuf, sizeof szBuf - 1);
        DWORD dwValue = 0;
        EXPECT_EQ(sscanf(szBuf, "%lx", &dwValue), c.count) << '"' << c.text << '"';
        EXPECT_EQ(dwValue, c.value) << '"' << c.text << '"';
    }
}

TEST(Sscanf, StoresExactlyThirtyTwoBits) {
    struct {
        DWORD value = 0;
        DWORD next = 0x5A5A5A5A;
    } target;
    EXPECT_EQ(sscanf("fffffffffff", "%lx", &target.value), 1);
    EXPECT_EQ(target.value, 0xffffffffu);
    EXPECT_EQ(target.next, 0x5A5A5A5Au);
}

TEST(Sscanf, DecimalConversionsSaturateAsThirtyTwoBitLong) {
    struct Case {
        const char* text;
        const char* format;
        DWORD bits;
    };
    const Case cases[] = {
        {"2147483647", "%ld", 0x7fffffff}, {"2147483648", "%d", 0x7fffffff},
        {"-2147483648", "%d", 0x80000000}, {"-2147483649", "%ld", 0x80000000},
        {"-7", "%d", 0xfffffff9},          {"4294967295", "%lu", 0xffffffff},
        {"4294967296", "%u", 0xffffffff},  {"-1", "%u", 0xffffffff},
    };
    for (const Case& c : cases) {
        DWORD value = 0;
        EXPECT_EQ(sscanf(c.text, c.format, &value), 1) << c.text;
        EXPECT_EQ(value, c.bits) << c.text << " " << c.format;
    }
}

TEST(Sscanf, FormatsWithSeveralFields) {
    LONG a = 0;
    DWORD b = 0;
    int c = 0;
    EXPECT_EQ(sscanf("COM3:, 19200 x1F", "COM%d:,%lu x%X", &a, &b, &c), 3);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 19200u);
    EXPECT_EQ(c, 0x1F);

    // Width, suppression and a literal that does not match.
    DWORD first = 0;
    DWORD second = 0;
    EXPECT_EQ(sscanf("abcdef", "%2x%*1x%x", &first, &second), 2);
    EXPECT_EQ(first, 0xabu);
    EXPECT_EQ(second, 0xdefu);
    EXPECT_EQ(sscanf("12;34", "%d,%d", &a, &c), 1);
    EXPECT_EQ(sscanf("12", "%d,%d", &a, &c), 1); // input ends after a conversion: not EOF
}

TEST(Sscanf, BadCallsStopWithoutStoring) {
    DWORD value = 7;
    DWORD* none = nullptr;
    EXPECT_EQ(sscanf("5", "%lx", none), 0);
    EXPECT_EQ(sscanf("5 6", "%x %x", &value), 1); // second conversion has no target
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(sscanf("5", "%f", &value), 0); // not a conversion this scanner knows
    EXPECT_EQ(sscanf(nullptr, "%x", &value), EOF);
    EXPECT_EQ(value, 5u);
}

} // namespace
