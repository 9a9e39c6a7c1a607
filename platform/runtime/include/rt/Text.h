// SPDX-License-Identifier: MIT
// Text functions of the controller's C runtime, for UTF-16 text (WCHAR is 16 bits here, unlike
// Linux's wchar_t) and for the 32-bit long of the controller, so that the panel code keeps its
// calls unchanged. Also the few UTF-16 helpers the layers above need.
#ifndef RT_TEXT_H
#define RT_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "rt/Types.h"
#include "rt/detail/FormatArgs.h"

namespace rt {

// Number of UTF-16 units before the terminator; a null pointer counts as empty.
std::size_t wcslen16(const WCHAR* text);

// The text up to its terminator as a view; a null pointer gives an empty view.
std::u16string_view View(const WCHAR* text);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

} // namespace rt

// Decimal text to a 32-bit long, as the controller's _wtol: leading blanks, tabs and line breaks
// skipped, an optional sign, then digits up to the first other character. No number gives 0;
// values beyond the 32-bit range saturate to the controller's LONG_MAX / LONG_MIN
// (2147483647 / -2147483648). Null gives 0.
LONG _wtol(LPCWSTR text);

// Formats UTF-16 text into a WCHAR array, as the panel shows its hex values ("0x%lx").
// Conversions: %d and %x (a 32-bit integer in signed decimal and in lowercase hexadecimal; the l
// of %ld and %lx changes nothing, as long is 32 bits) and %ls (a UTF-16 string; null prints as
// empty), without flags, width or precision. Returns the number of units stored without the
// terminator. It never writes past the array; longer output is cut and terminated (and never
// beyond 1023 units, the controller's limit of 1024 with the terminator). Any other conversion, or
// a missing or mistyped argument, leaves the buffer empty and returns -1.
template <std::size_t N, class... Args>
int wsprintfW(WCHAR (&buffer)[N], LPCWSTR format, const Args&... args) {
    static_assert(N > 0);
    const rt::detail::FormatArg list[] = {rt::detail::MakeFormatArg(args)..., {}};
    return rt::detail::FormatWide(buffer, N, format, list, sizeof...(Args));
}

// 8-bit formatting into a char array, as the panel builds its connection string ("%ls,%d"),
// chosen over the C library's sprintf for array buffers (the C function's ellipsis ranks below
// these typed parameters). The conversions of wsprintfW; in %ls a character outside 8 bits
// becomes '?'. It never writes past the array, and never cuts: output that does not fit leaves
// the buffer empty and returns -1, so a cut connection string can never name a different baud
// rate than the one typed. Any other conversion, or a missing or mistyped argument, does the
// same. (A call with no argument after the format is the C library's.)
template <std::size_t N, class... Args>
int sprintf(char (&buffer)[N], const char* format, const Args&... args) {
    static_assert(N > 0);
    const rt::detail::FormatArg list[] = {rt::detail::MakeFormatArg(args)..., {}};
    return rt::detail::FormatNarrow(buffer, N, format, list, sizeof...(Args));
}

// 8-bit scanning with the controller's 32-bit long, as the panel reads its DO text ("%lx"),
// chosen over the C library's sscanf (whose %lx would store 64 bits into a DWORD). The format is
// %lx or %x conversions; the scan stops at anything else in it. Every target must point at a
// 32-bit integer, and exactly 32 bits are stored. Numbers follow the C rules: leading blanks,
// tabs and line breaks skipped, an optional sign, an optional 0x/0X ("0x" alone reads as 0, as
// glibc does), digits up to the first other character. Out of range values saturate as a 32-bit
// strtoul does: 0xFFFFFFFF when the magnitude exceeds 32 bits, otherwise a minus sign negates
// modulo 2^32. Returns the number of values stored, or EOF (-1) when the input ends before the
// first conversion. A null target stops the scan there.
template <class... Targets> int sscanf(const char* input, const char* format, Targets*... targets) {
    const rt::detail::ScanTarget list[] = {rt::detail::MakeScanTarget(targets)..., {}};
    return rt::detail::ScanNarrow(input, format, list, sizeof...(Targets));
}

#endif
