// SPDX-License-Identifier: MIT
// The controller platform's basic types, as the panel code names them. Text is UTF-16 throughout:
// WCHAR is a 16-bit code unit, not Linux's 32-bit wchar_t, and _T("...") makes a UTF-16 literal.
#ifndef RT_TYPES_H
#define RT_TYPES_H

#include <cstddef>
#include <cstdint>

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPTSTR = WCHAR*;
using LPCTSTR = const WCHAR*;

// Opaque handles: only the layer that issues one knows what it points at.
struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define RT_UTF16_LITERAL(x) u##x
#define _T(x) RT_UTF16_LITERAL(x)

// Window messages and notifications the panel's message map uses.
#define WM_COMMAND 0x0111
#define BN_CLICKED 0

// Message box types and dialog results.
#define MB_OK 0x00000000u
#define IDOK 1
#define IDCANCEL 2

#endif
