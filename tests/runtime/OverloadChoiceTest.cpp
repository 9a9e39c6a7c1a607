// SPDX-License-Identifier: MIT
// The panel's sprintf and sscanf calls must reach the runtime's overloads even with the C
// library's declarations in sight, whichever comes first.
#include <cstdio>
#include <stdio.h>

#include <rt/Runtime.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// glibc declares its sprintf and sscanf non-throwing; the runtime's are not. So noexcept tells,
// at compile time, which function a call resolves to.
TEST(OverloadChoice, PanelCallsResolveToTheRuntime) {
    char szConnect[20];
    WCHAR szPort[10] = u"COM1:";
    int nBaud = 9600;
    static_assert(!noexcept(sprintf(szConnect, "%ls,%d", szPort, nBaud)));
    EXPECT_EQ(sprintf(szConnect, "%ls,%d", szPort, nBaud), 10);
    EXPECT_STREQ(szConnect, "COM1:,9600");

    char szBuf[20] = "-1";
    struct {
        DWORD dwValue = 0;
        DWORD next = 0x5A5A5A5A;
    } scanned;
    static_assert(!noexcept(sscanf(szBuf, "%lx", &scanned.dwValue)));
    EXPECT_EQ(sscanf(szBuf, "%lx", &scanned.dwValue), 1);
    EXPECT_EQ(scanned.dwValue, 0xffffffffu);
    EXPECT_EQ(scanned.next, 0x5A5A5A5Au);

    WCHAR szText[20];
    DWORD dwValue = 0xff;
    EXPECT_EQ(wsprintfW(szText, _T("0x%lx"), dwValue), 4);
    EXPECT_EQ(std::u16string(szText), u"0xff");
}

TEST(OverloadChoice, PlainCLibraryCallsAreLeftAlone) {
    // A pointer buffer is no array: the C library's sprintf stays in use for it.
    char storage[16];
    char* buffer = storage;
    static_assert(noexcept(sprintf(buffer, "%d", 1)));
    EXPECT_EQ(sprintf(buffer, "%05.1f", 2.5), 5);
    EXPECT_STREQ(storage, "002.5");
}

} // namespace
