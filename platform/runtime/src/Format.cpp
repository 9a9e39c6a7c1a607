// SPDX-License-Identifier: MIT
// One formatter for both wsprintfW (UTF-16 out) and the panel's sprintf (8-bit out). The
// arguments come from the typed list the templates build, each checked against its conversion.
#include "rt/Text.h"

#include <cstdint>

namespace {

using rt::detail::ArgKind;
using rt::detail::FormatArg;

// The controller's wsprintf stops at 1024 units with the terminator.
constexpr std::size_t kWsprintfLimit = 1024;

class ArgSource {
public:
    virtual ~ArgSource() = default;
    virtual bool Integer(std::uint32_t& out) = 0;
    virtual bool Text8(const char*& out) = 0;
    virtual bool Text16(const char16_t*& out) = 0;
};

class TypedSource final : public ArgSource {
public:
    TypedSource(const FormatArg* args, std::size_t count) : args_(args), count_(count) {}

    bool Integer(std::uint32_t& out) override {
        const FormatArg* arg = Next();
        if (arg == nullptr || arg->kind != ArgKind::Integer)
            return false;
        out = arg->integer;
        return true;
    }
    bool Text8(const char*& out) override {
        const FormatArg* arg = Next();
        if (arg == nullptr || (arg->kind != ArgKind::Text8 && arg->kind != ArgKind::Null))
            return false;
        out = arg->text8;
        return true;
    }
    bool Text16(const char16_t*& out) override {
        const FormatArg* arg = Next();
        if (arg == nullptr || (arg->kind != ArgKind::Text16 && arg->kind != ArgKind::Null))
            return false;
        out = arg->text16;
        return true;
    }

private:
    const FormatArg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }

    const FormatArg* args_;
    std::size_t count_;
    std::size_t next_ = 0;
};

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
    void Repeat(Char c, std::size_t times) {
        for (std::size_t i = 0; i < times; ++i)
            Put(c);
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

struct Directive {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    bool plus = false;
    bool blank = false;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
    char length = 0; // 'l', 'h' or 0
    char conversion = 0;
};

// A UTF-16 unit or 8-bit character as an output unit: 8-bit output has no room for a
// character beyond 0xFF and shows '?' instead.
template <class Char> Char Narrow(std::uint32_t unit) {
    if constexpr (sizeof(Char) == 1)
        return static_cast<Char>(unit <= 0xFF ? unit : '?');
    else
        return static_cast<Char>(unit & 0xFFFF);
}

template <class Char, class FormatChar> class Formatter {
public:
    Formatter(Output<Char>& out, ArgSource& args) : out_(out), args_(args) {}

    // False on a format the formatter does not know or an argument that does not fit it.
    bool Run(const FormatChar* format) {
        while (*format != 0) {
            if (*format != '%') {
                out_.Put(Narrow<Char>(Unit(*format++)));
                continue;
            }
            ++format;
            Directive directive;
            if (!ParseDirective(format, directive) || !Convert(directive))
                return false;
        }
        return true;
    }

private:
    static std::uint32_t Unit(FormatChar c) {
        return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<FormatChar>>(c));
    }

    static bool ParseDirective(const FormatChar*& f, Directive& directive) {
        for (;; ++f) {
            if (*f == '-')
                directive.left = true;
            else if (*f == '0')
                directive.zero = true;
            else if (*f == '#')
                directive.alternate = true;
            else if (*f == '+')
                directive.plus = true;
            else if (*f == ' ')
                directive.blank = true;
            else
                break;
        }
        if (!ReadCount(f, directive.width))
            return false;
        if (*f == '.') {
            ++f;
            directive.hasPrecision = true;
            if (!ReadCount(f, directive.precision))
                return false;
        }
        if (*f == 'l' || *f == 'h')
            directive.length = static_cast<char>(*f++);
        switch (*f) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'c':
        case 's':
        case '%':
            directive.conversion = static_cast<char>(*f++);
            return true;
        default:
            return false;
        }
    }

    // Widths beyond any buffer are refused rather than looped over.
    static bool ReadCount(const FormatChar*& f, std::size_t& value) {
        constexpr std::size_t kLimit = 4096;
        for (; *f >= '0' && *f <= '9'; ++f) {
            value = value * 10 + static_cast<std::size_t>(*f - '0');
            if (value > kLimit)
                return false;
        }
        return true;
    }

    bool Convert(const Directive& directive) {
        switch (directive.conversion) {
        case '%':
            out_.Put('%');
            return true;
        case 'c':
            return ConvertChar(directive);
        case 's':
            return ConvertString(directive);
        default:
            return ConvertInteger(directive);
        }
    }

    bool ConvertChar(const Directive& directive) {
        std::uint32_t value = 0;
        if (!args_.Integer(value))
            return false;
        const Char unit = Narrow<Char>(
            sizeof(FormatChar) == 1 && directive.length != 'l' ? (value & 0xFF) : (value & 0xFFFF));
        Pad(directive, 1);
        out_.Put(unit);
        PadRight(directive, 1);
        return true;
    }

    bool ConvertString(const Directive& directive) {
        // The string's natural width follows the format: 8-bit formats take 8-bit strings
        // unless l, UTF-16 formats take UTF-16 strings unless h.
        const bool wide =
            sizeof(FormatChar) == 1 ? directive.length == 'l' : directive.length != 'h';
        std::size_t limit = directive.hasPrecision ? directive.precision : SIZE_MAX;
        if (wide) {
            const char16_t* text = nullptr;
            if (!args_.Text16(text))
                return false;
            return PutText(directive, text ? text : u"", limit);
        }
        const char* text = nullptr;
        if (!args_.Text8(text))
            return false;
        return PutText(directive, text ? text : "", limit);
    }

    template <class TextChar>
    bool PutText(const Directive& directive, const TextChar* text, std::size_t limit) {
        // Counted in characters: in 8-bit output a surrogate pair is one '?'.
        std::size_t count = 0;
        for (const TextChar* p = text; *p != 0 && count < limit; p = Step(p))
            ++count;
        Pad(directive, count);
        std::size_t written = 0;
        for (const TextChar* p = text; *p != 0 && written < limit; p = Step(p), ++written) {
            if constexpr (sizeof(TextChar) == 2 && sizeof(Char) == 2) {
                out_.Put(static_cast<Char>(*p));
                if (Step(p) != p + 1)
                    out_.Put(static_cast<Char>(p[1]));
            } else {
                out_.Put(Narrow<Char>(static_cast<std::make_unsigned_t<TextChar>>(*p)));
            }
        }
        PadRight(directive, count);
        return true;
    }

    template <class TextChar> static const TextChar* Step(const TextChar* p) {
        if constexpr (sizeof(TextChar) == 2) {
            if (p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
                return p + 2;
        }
        return p + 1;
    }

    bool ConvertInteger(const Directive& directive) {
        std::uint32_t value = 0;
        if (!args_.Integer(value))
            return false;
        const bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
        const bool negative = isSigned && static_cast<std::int32_t>(value) < 0;
        std::uint32_t magnitude = negative ? 0u - value : value;

        char digits[16];
        std::size_t count = 0;
        const unsigned base = directive.conversion == 'x' || directive.conversion == 'X' ? 16 : 10;
        const char* alphabet =
            directive.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        while (magnitude != 0) {
            digits[count++] = alphabet[magnitude % base];
            magnitude /= base;
        }
        // C rules: precision is the least number of digits, 1 by default, and 0 prints nothing.
        const std::size_t minDigits = directive.hasPrecision ? directive.precision : 1;
        const std::size_t zeros = minDigits > count ? minDigits - count : 0;

        char prefix[2];
        std::size_t prefixLength = 0;
        if (negative)
            prefix[prefixLength++] = '-';
        else if (isSigned && directive.plus)
            prefix[prefixLength++] = '+';
        else if (isSigned && directive.blank)
            prefix[prefixLength++] = ' ';
        if (base == 16 && directive.alternate && value != 0) {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = directive.conversion;
        }

        const std::size_t body = prefixLength + zeros + count;
        const bool zeroPad = directive.zero && !directive.left && !directive.hasPrecision;
        if (!zeroPad)
            Pad(directive, body);
        for (std::size_t i = 0; i < prefixLength; ++i)
            out_.Put(static_cast<Char>(prefix[i]));
        if (zeroPad && directive.width > body)
            out_.Repeat('0', directive.width - body);
        out_.Repeat('0', zeros);
        while (count > 0)
            out_.Put(static_cast<Char>(digits[--count]));
        PadRight(directive, body);
        return true;
    }

    void Pad(const Directive& directive, std::size_t body) {
        if (!directive.left && directive.width > body)
            out_.Repeat(' ', directive.width - body);
    }
    void PadRight(const Directive& directive, std::size_t body) {
        if (directive.left && directive.width > body)
            out_.Repeat(' ', directive.width - body);
    }

    Output<Char>& out_;
    ArgSource& args_;
};

// Formats into buffer; on a bad format leaves it empty and gives -1, on overflow cuts it or,
// when cutting is not allowed, leaves it empty and gives -1.
template <class Char>
int Format(Char* buffer, std::size_t capacity, const Char* format, ArgSource& args, bool allowCut) {
    if (buffer == nullptr || capacity == 0)
        return -1;
    Output<Char> out(buffer, capacity);
    const bool ok = format != nullptr && Formatter<Char, Char>(out, args).Run(format);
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
    TypedSource source(args, count);
    capacity = capacity < kWsprintfLimit ? capacity : kWsprintfLimit;
    return Format(buffer, capacity, format, source, true);
}

int FormatNarrow(char* buffer, std::size_t capacity, const char* format, const FormatArg* args,
                 std::size_t count) {
    TypedSource source(args, count);
    return Format(buffer, capacity, format, source, false);
}

} // namespace rt::detail
