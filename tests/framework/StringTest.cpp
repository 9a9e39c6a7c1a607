// SPDX-License-Identifier: MIT
// CString over UTF-16 code units.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(CString, HoldsUtf16CodeUnits) {
    CString text(_T("Note\u00A1G \U0001F600")); // a surrogate pair counts as two units
    EXPECT_EQ(text.GetLength(), 9);
    EXPECT_EQ(text.GetAt(4), u'\u00A1');
    EXPECT_EQ(text[7], 0xD83D);
    EXPECT_EQ(text[8], 0xDE00);
    // Out of range reads the terminator's value instead of memory past the text.
    EXPECT_EQ(text.GetAt(9), 0);
    EXPECT_EQ(text.GetAt(-1), 0);
    LPCTSTR raw = text;
    EXPECT_EQ(raw[9], 0);
}

TEST(CString, EmptyFromNullAndEmpty) {
    CString fromNull(static_cast<LPCTSTR>(NULL));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_EQ(static_cast<LPCTSTR>(fromNull)[0], 0);
    CString text(_T("abc"));
    EXPECT_FALSE(text.IsEmpty());
    text.Empty();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.GetLength(), 0);
}

TEST(CString, AssignAppendCompare) {
    CString a(_T("COM"));
    CString b = a;
    b += _T("1");
    b += u':';
    EXPECT_TRUE(b == _T("COM1:"));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == CString(_T("COM")));
    EXPECT_TRUE(a + b == _T("COMCOM1:"));
    a = _T("x");
    EXPECT_TRUE(a == _T("x"));
    a += a; // appending itself
    EXPECT_TRUE(a == _T("xx"));
    a = static_cast<LPCTSTR>(a) + 1; // assigning from its own buffer
    EXPECT_TRUE(a == _T("x"));
    a = static_cast<LPCTSTR>(NULL);
    EXPECT_TRUE(a.IsEmpty());
    CString counted(_T("abcdef"), 3);
    EXPECT_TRUE(counted == _T("abc"));
}
