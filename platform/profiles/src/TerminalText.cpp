// SPDX-License-Identifier: MIT
// In the profiles library, which the simulator links too, so that every program of the tree
// escapes the same way.
#include "profiles/TerminalText.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace qelsdk {

namespace {

void appendEscape(std::string& out, const char* format, unsigned value) {
    std::array<char, 8> text{};
    (void)std::snprintf(text.data(), text.size(), format, value);
    out += text.data();
}

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when there is
// none (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
std::size_t sequenceAt(std::string_view text, std::size_t i, std::uint32_t& point) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        point = point << 6 | (next & 0x3Fu);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

bool invisibleControl(std::uint32_t point) {
    return (point >= 0x80 && point <= 0x9F) ||     // C1 controls (U+009B starts a CSI)
           (point >= 0x200E && point <= 0x200F) || // direction marks
           (point >= 0x2028 && point <= 0x202E) || // line separators, direction overrides
           (point >= 0x2066 && point <= 0x2069);   // direction isolates
}

} // namespace

std::string terminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += text[i];
            ++i;
            continue;
        }
        std::uint32_t point = 0;
        const std::size_t length = sequenceAt(text, i, point);
        if (length == 0) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
        } else if (invisibleControl(point)) {
            appendEscape(out, "\\u%04x", point);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace qelsdk
