// SPDX-License-Identifier: MIT
// The 8-bit scanner behind the sscanf template: integers of the controller's 32-bit long.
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

// Reads one number of the given base at p, taking at most `width` characters (0: no limit).
// False when no number starts there. The magnitude is capped just past 32 bits.
bool ReadNumber(const char*& p, unsigned base, std::size_t width, bool& negative,
                std::uint64_t& magnitude) {
    const char* q = p;
    const std::size_t limit = width == 0 ? SIZE_MAX : width;
    std::size_t used = 0;
    negative = false;
    if (used < limit && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
        ++used;
    }
    bool anyDigit = false;
    // "0x" counts as the number 0 even without digits after it, as glibc reads it.
    if (base == 16 && used < limit && *q == '0' && used + 1 < limit &&
        (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        used += 2;
        anyDigit = true;
    }
    constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
    magnitude = 0;
    while (used < limit && DigitValue(*q) < static_cast<int>(base)) {
        if (magnitude < kCap)
            magnitude = magnitude * base + static_cast<unsigned>(DigitValue(*q));
        anyDigit = true;
        ++q;
        ++used;
    }
    if (!anyDigit)
        return false;
    p = q;
    return true;
}

// strtoul / strtol with a 32-bit long.
std::uint32_t ToUnsigned(bool negative, std::uint64_t magnitude) {
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    const auto value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

std::uint32_t ToSigned(bool negative, std::uint64_t magnitude) {
    if (negative)
        return magnitude >= 0x80000000u ? 0x80000000u : 0u - static_cast<std::uint32_t>(magnitude);
    return magnitude >= 0x80000000u ? 0x7FFFFFFFu : static_cast<std::uint32_t>(magnitude);
}

} // namespace

namespace rt::detail {

int ScanNarrow(const char* input, const char* format, const ScanTarget* targets,
               std::size_t count) {
    if (input == nullptr || format == nullptr)
        return kEndOfInput;
    const char* p = input;
    const char* f = format;
    int stored = 0;
    std::size_t nextTarget = 0;
    bool converted = false;
    // C returns EOF only when the input runs out before the first conversion.
    auto endOfInput = [&] { return converted ? stored : kEndOfInput; };

    while (*f != 0) {
        if (IsBlank(*f)) {
            while (IsBlank(*f))
                ++f;
            while (IsBlank(*p))
                ++p;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                while (IsBlank(*p))
                    ++p;
            }
            if (*p == 0)
                return endOfInput();
            if (*p != *f)
                return stored;
            ++p;
            ++f;
            continue;
        }
        ++f;
        const bool suppress = *f == '*';
        if (suppress)
            ++f;
        std::size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) {
            if (width < 4096)
                width = width * 10 + static_cast<std::size_t>(*f - '0');
        }
        if (*f == 'l')
            ++f;
        unsigned base = 0;
        bool isSigned = false;
        switch (*f) {
        case 'd':
            base = 10;
            isSigned = true;
            break;
        case 'u':
            base = 10;
            break;
        case 'x':
        case 'X':
            base = 16;
            break;
        default:
            return stored; // a conversion this scanner does not know
        }
        ++f;

        while (IsBlank(*p))
            ++p;
        if (*p == 0)
            return endOfInput();
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!ReadNumber(p, base, width, negative, magnitude))
            return stored;
        converted = true;
        if (suppress)
            continue;
        if (nextTarget >= count || targets[nextTarget].object == nullptr)
            return stored;
        const std::uint32_t value =
            isSigned ? ToSigned(negative, magnitude) : ToUnsigned(negative, magnitude);
        std::memcpy(targets[nextTarget++].object, &value, sizeof value);
        ++stored;
    }
    return stored;
}

} // namespace rt::detail
