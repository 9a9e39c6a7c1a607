// SPDX-License-Identifier: MIT
// Typed arguments of the formatting and scanning templates in rt/Text.h. Each argument keeps its
// kind, so the formatter can refuse an argument that does not fit its conversion instead of
// reading the wrong bytes, as a C ellipsis would.
#ifndef RT_DETAIL_FORMAT_ARGS_H
#define RT_DETAIL_FORMAT_ARGS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace rt::detail {

enum class ArgKind { None, Integer, Text8, Text16, Null };

struct FormatArg {
    ArgKind kind = ArgKind::None;
    // Integers are taken as the controller's 32-bit int / long.
    std::uint32_t integer = 0;
    const char16_t* text16 = nullptr;
};

template <class T> FormatArg MakeFormatArg(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>) {
        // No conversion takes an 8-bit string: refused when formatting, never read.
        return {ArgKind::Text8, 0, nullptr};
    } else if constexpr (std::is_same_v<D, char16_t*> || std::is_same_v<D, const char16_t*>) {
        const char16_t* text = value;
        return {ArgKind::Text16, 0, text};
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return {ArgKind::Null, 0, nullptr};
    } else if constexpr (std::is_enum_v<D>) {
        return {ArgKind::Integer, static_cast<std::uint32_t>(value), nullptr};
    } else {
        static_assert(std::is_integral_v<D>,
                      "formatting takes integers, 8-bit strings and UTF-16 strings only");
        return {ArgKind::Integer, static_cast<std::uint32_t>(value), nullptr};
    }
}

struct ScanTarget {
    void* object = nullptr;
};

template <class T> ScanTarget MakeScanTarget(T* target) {
    static_assert(std::is_integral_v<T> && sizeof(T) == 4 && !std::is_const_v<T>,
                  "scanning stores into 32-bit integers only (DWORD, LONG, int, UINT)");
    return {target};
}

// Return the count of units written without the terminator, or -1; see rt/Text.h.
int FormatWide(char16_t* buffer, std::size_t capacity, const char16_t* format,
               const FormatArg* args, std::size_t count);
int FormatNarrow(char* buffer, std::size_t capacity, const char* format, const FormatArg* args,
                 std::size_t count);
int ScanNarrow(const char* input, const char* format, const ScanTarget* targets, std::size_t count);

} // namespace rt::detail

#endif
