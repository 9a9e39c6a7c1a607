// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>

#include <cstdio>

namespace afx::res {

// Reads little-endian resource data front to back through one shared position. The fixed-size
// reads and Take check the remaining length through Need before they touch the data, and a
// shortage ends in Fail, which throws a FormatError with the offset.
void ByteReader::Fail(const std::string& message) const {
    char offset[32];
    (void)std::snprintf(offset, sizeof offset, " at offset %zu", m_pos);
    throw FormatError(m_what + ": " + message + offset);
}

void ByteReader::Need(std::size_t count) const {
    // Compared with what is left rather than added to the position, so a huge count cannot
    // overflow.
    if (count > Remaining())
        Fail("truncated (needs " + std::to_string(count) + " bytes, " +
             std::to_string(Remaining()) + " left)");
}

std::uint8_t ByteReader::U8() {
    Need(1);
    return m_data[m_pos++];
}

std::uint16_t ByteReader::U16() {
    Need(2);
    auto value = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return value;
}

std::uint32_t ByteReader::U32() {
    Need(4);
    std::uint32_t value = 0;
    // Goes from the last byte to the first: 78 56 34 12 reads as 0x12345678.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | m_data[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return value;
}

Bytes ByteReader::Take(std::size_t count) {
    Need(count);
    Bytes part = m_data.subspan(m_pos, count);
    m_pos += count;
    return part;
}

void ByteReader::AlignDword() {
    // Padding at the very end of the data may be missing; there is nothing left to misread then.
    std::size_t aligned = (m_pos + 3) & ~std::size_t{3};
    // Position 5 moves to 8, or to 7 if the data is 7 bytes long.
    m_pos = aligned <= m_data.size() ? aligned : m_data.size();
}

std::u16string ByteReader::String() {
    std::u16string text;
    for (;;) {
        if (Remaining() < 2)
            Fail("unterminated string");
        char16_t unit = U16();
        if (unit == 0)
            return text;
        text.push_back(unit);
    }
}

ResId ByteReader::Id() {
    // A first unit of 0xFFFF marks an ordinal in the next unit; otherwise that unit already
    // belongs to the name, so it is not consumed here.
    if (Remaining() >= 2 && m_data[m_pos] == 0xFF && m_data[m_pos + 1] == 0xFF) {
        m_pos += 2;
        return ResId::Ordinal(U16());
    }
    return ResId::Name(String());
}

} // namespace afx::res
