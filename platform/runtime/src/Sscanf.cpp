// SPDX-License-Identifier: MIT
// The 8-bit scanner behind the sscanf template: hexadecimal integers of the controller's 32-bit
// long.
#include "rt/Text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kEndOfInput = -1; // EOF, without pulling <cstdio> in here

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Reads one hexadecimal number at p: an optional sign, an optional 0x/0X, digits. False when no
// number starts there. The magnitude is capped just past 32 bits.
bool ReadHex(const char*& p, bool& negative, std::uint64_t& magnitude) {
    const char* q = p;
    negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    bool anyDigit = false;
    // "0x" counts as the number 0 even without digits after it, as glibc reads it.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        anyDigit = true;
    }
    constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
    magnitude = 0;
    for (; DigitValue(*q) < 16; ++q) {
        if (magnitude < kCap)
            magnitude = magnitude * 16 + static_cast<unsigned>(DigitValue(*q));
        anyDigit = true;
    }
    if (!anyDigit)
        return false;
    p = q;
    return true;
}

// strtoul with a 32-bit long.
std::uint32_t ToUnsigned(bool negative, std::uint64_t magnitude) {
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

} // namespace

namespace rt::detail {

int ScanNarrow(const char* input, const char* format, const ScanTarget* targets,
               std::size_t count) {
    if (input == nullptr || format == nullptr)
        return kEndOfInput;
    const char* p = input;
    int stored = 0;
    for (const char* f = format; *f != 0;) {
        // %x or %lx; the scan stops at anything else in the format.
        if (f[0] != '%')
            return stored;
        f += f[1] == 'l' ? 2 : 1;
        if (*f != 'x')
            return stored;
        ++f;
        while (IsBlank(*p))
            ++p;
        // C returns EOF only when the input runs out before the first conversion.
        if (*p == 0)
            return stored > 0 ? stored : kEndOfInput;
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadHex(p, negative, magnitude))
            return stored;
        const auto next = static_cast<std::size_t>(stored);
        if (next >= count || targets[next].object == nullptr)
            return stored;
        const std::uint32_t value = ToUnsigned(negative, magnitude);
        std::memcpy(targets[next].object, &value, sizeof value);
        ++stored;
    }
    return stored;
}

} // namespace rt::detail
