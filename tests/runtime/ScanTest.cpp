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

TEST(Sscanf, BadCallsStopWithoutStoring) {
    DWORD value = 7;
    DWORD* none = nullptr;
    EXPECT_EQ(sscanf("5", "%lx", none), 0);
    EXPECT_EQ(sscanf("5 6", "%x%lx", &value), 1); // second conversion has no target
    EXPECT_EQ(value, 5u);
    // Not a conversion this scanner knows: the panel scans with %lx alone.
    for (const char* format : {"%f", "%d", "%u", "%X", "%2x", "%*x", " %x", "x%x"})
        EXPECT_EQ(sscanf("5", format, &value), 0) << format;
    EXPECT_EQ(sscanf(nullptr, "%x", &value), EOF);
    EXPECT_EQ(value, 5u);
}

} // namespace
