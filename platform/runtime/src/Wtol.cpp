// SPDX-License-Identifier: MIT
#include "rt/Text.h"

#include <cstdint>
#include <limits>

namespace {

// Parses a decimal LONG from UTF-16 text: leading blanks, an optional sign, then digits up to the
// first other character. Null or no digits gives 0, and values out of range clamp to the LONG
// limits.
bool IsBlank(WCHAR c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

LONG _wtol(LPCWSTR text) {
    if (text == nullptr)
        return 0;
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    // The magnitude stops growing once past the 32-bit range, so it cannot overflow itself.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<LONG>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        if (magnitude <= kCap)
            magnitude = magnitude * 10 + (*text - u'0');
    }
    // A magnitude of 2147483648 is exactly the minimum when negative, but one too many when
    // positive.
    if (negative)
        return magnitude >= kCap ? std::numeric_limits<LONG>::min() : static_cast<LONG>(-magnitude);
    return magnitude >= kCap ? std::numeric_limits<LONG>::max() : static_cast<LONG>(magnitude);
}
