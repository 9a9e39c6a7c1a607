// SPDX-License-Identifier: MIT
// CString: the framework's text type, UTF-16 code units like WCHAR, kept in a std::u16string.
#ifndef AFX_STRING_H
#define AFX_STRING_H

#include <rt/Types.h>

#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(LPCTSTR text); // NULL gives the empty string
    CString(LPCTSTR text, int length);
    CString(std::u16string_view text);
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCTSTR text);
    CString& operator=(WCHAR ch);

    CString& operator+=(const CString& text);
    CString& operator+=(LPCTSTR text);
    CString& operator+=(WCHAR ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty() ? TRUE : FALSE; }
    void Empty() { m_text.clear(); }

    // Out-of-range indexes read as 0, the terminator, rather than past the text.
    WCHAR GetAt(int index) const;
    WCHAR operator[](int index) const { return GetAt(index); }

    operator LPCTSTR() const { return m_text.c_str(); }
    LPCTSTR GetString() const { return m_text.c_str(); }
    const std::u16string& Str() const { return m_text; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, LPCTSTR b);
    friend CString operator+(const CString& a, const CString& b);

private:
    std::u16string m_text;
};

#endif
