// SPDX-License-Identifier: MIT
// One formatter for both wsprintfW (UTF-16 out) and the panel's sprintf (8-bit out), for the
// conversions the panel's formats use. The arguments come from the typed list the templates
// build, each checked against its conversion.
#include "rt/Text.h"

#include <cstdint>
#include <type_traits>

namespace {

using rt::detail::ArgKind;
using rt::detail::FormatArg;

// The controller's wsprintf stops at 1024 units with the terminator.
constexpr std::size_t kWsprintfLimit = 1024;

// Collects output up to capacity - 1 units and remembers whether more was offered.
template <class Char> class Output {
public:
    Output(Char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(Char c) {
        if (length_ + 1 < capacity_)
            buffer_[length_++] = c;
        else
            overflow_ = true;
    }
    void Terminate() { buffer_[length_] = 0; }
    void Clear() { length_ = 0; }
    bool Overflow() const { return overflow_; }
    int Length() const { return static_cast<int>(length_); }

private:
    Char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool overflow_ = false;
};

// A UTF-16 unit or 8-bit character as an output unit: 8-bit output has no room for a
// character beyond 0xFF and shows '?' instead.
template <class Char> Char Narrow(std::uint32_t unit) {
    if constexpr (sizeof(Char) == 1)
        return static_cast<Char>(unit <= 0xFF ? unit : '?');
    else
        return static_cast<Char>(unit & 0xFFFF);
}

bool IsSurrogatePair(const char16_t* p) {
    return p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
}

template <class Char> void PutInteger(Output<Char>& out, std::uint32_t value, bool isSigned) {
    const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
    std::uint32_t magnitude = negative ? 0u - value : value;
    const unsigned base = isSigned ? 10 : 16;
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    if (negative)
        out.Put('-');
    while (count > 0)
        out.Put(static_cast<Char>(digits[--count]));
}

// In 8-bit output a surrogate pair is one character, one '?'.
template <class Char> void PutText(Output<Char>& out, const char16_t* p) {
    while (*p != 0) {
        if constexpr (sizeof(Char) == 1) {
            if (IsSurrogatePair(p)) {
                out.Put('?');
                p += 2;
                continue;
            }
        }
        out.Put(Narrow<Char>(*p));
        ++p;
    }
}

// %d (signed decimal) and %x (lowercase hexadecimal) of a 32-bit integer, l optional; %ls, a
// UTF-16 string. False on anything else, or on an argument that does not fit its conversion.
template <class Char>
bool Run(Output<Char>& out, const Char* f, const FormatArg* args, std::size_t count) {
    std::size_t next = 0;
    const auto take = [&](ArgKind kind) -> const FormatArg* {
        if (next >= count)
            return nullptr;
        const FormatArg& arg = args[next++];
        const bool fits =
            arg.kind == kind || (kind == ArgKind::Text16 && arg.kind == ArgKind::Null);
        return fits ? &arg : nullptr;
    };
    while (*f != 0) {
        if (*f != '%') {
            out.Put(Narrow<Char>(static_cast<std::make_unsigned_t<Char>>(*f++)));
            continue;
        }
        ++f;
        const bool isLong = *f == 'l';
        if (isLong)
            ++f;
        if (*f == 'd' || *f == 'x') {
            const FormatArg* arg = take(ArgKind::Integer);
            if (arg == nullptr)
                return false;
            PutInteger(out, arg->integer, *f == 'd');
        } else if (*f == 's' && isLong) {
            const FormatArg* arg = take(ArgKind::Text16);
            if (arg == nullptr)
                return false;
            PutText(out, arg->text16 != nullptr ? arg->text16 : u"");
        } else {
            return false;
        }
        ++f;
    }
    return true;
}

// Formats into buffer; on a bad format leaves it empty and gives -1, on overflow cuts it or,
// when cutting is not allowed, leaves it empty and gives -1.
template <class Char>
int Format(Char* buffer, std::size_t capacity, const Char* format, const FormatArg* args,
           std::size_t count, bool allowCut) {
    if (buffer == nullptr || capacity == 0)
        return -1;
    Output<Char> out(buffer, capacity);
    const bool ok = format != nullptr && Run(out, format, args, count);
    if (!ok || (out.Overflow() && !allowCut)) {
        out.Clear();
        out.Terminate();
        return -1;
    }
    out.Terminate();
    return out.Length();
}

} // namespace

namespace rt::detail {

int FormatWide(char16_t* buffer, std::size_t capacity, const char16_t* format,
               const FormatArg* args, std::size_t count) {
    capacity = capacity < kWsprintfLimit ? capacity : kWsprintfLimit;
    return Format(buffer, capacity, format, args, count, true);
}

int FormatNarrow(char* buffer, std::size_t capacity, const char* format, const FormatArg* args,
                 std::size_t count) {
    return Format(buffer, capacity, format, args, count, false);
}

} // namespace rt::detail
