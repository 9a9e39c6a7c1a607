// SPDX-License-Identifier: MIT
#include <afx/String.h>

namespace {

// Implements a UTF-16 string over a standard string. Raw pointers without a length pass through
// View, which turns null into empty text, so assigning, appending or comparing null behaves as
// with an empty string.
std::u16string_view View(LPCTSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

} // namespace

CString::CString(LPCTSTR text) : m_text(View(text)) {}

// Exactly length units are copied, zeros included, so the buffer must hold that many; null or a
// length of zero or less gives an empty string.
CString::CString(LPCTSTR text, int length) {
    if (text && length > 0)
        m_text.assign(text, static_cast<std::size_t>(length));
}

CString::CString(std::u16string_view text) : m_text(text) {}

CString& CString::operator=(LPCTSTR text) {
    // Assigning the string's own buffer (or a part of it) must not read freed memory.
    m_text = std::u16string(View(text));
    return *this;
}

CString& CString::operator=(WCHAR ch) {
    m_text.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& text) {
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(LPCTSTR text) {
    // Copied before m_text grows, so the text may lie in this string's own buffer.
    m_text += std::u16string(View(text));
    return *this;
}

CString& CString::operator+=(WCHAR ch) {
    m_text.push_back(ch);
    return *this;
}

WCHAR CString::GetAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_text.size())
        return 0;
    return m_text[static_cast<std::size_t>(index)];
}

bool operator==(const CString& a, LPCTSTR b) {
    return a.m_text == View(b);
}

CString operator+(const CString& a, const CString& b) {
    CString sum(a);
    sum += b;
    return sum;
}
