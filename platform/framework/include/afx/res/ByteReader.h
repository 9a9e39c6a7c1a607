// SPDX-License-Identifier: MIT
// Little-endian, bounds-checked reading of resource data; every overrun is a FormatError.
#ifndef AFX_RES_BYTE_READER_H
#define AFX_RES_BYTE_READER_H

#include <afx/res/ResFormat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace afx::res {

class ByteReader {
public:
    ByteReader(Bytes data, std::string what) : m_data(data), m_what(std::move(what)) {}

    std::size_t Offset() const { return m_pos; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    bool AtEnd() const { return m_pos >= m_data.size(); }

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    Bytes Take(std::size_t count);
    void Skip(std::size_t count) { Take(count); }
    // Moves to the next multiple of 4 counted from the start of the data.
    void AlignDword();
    // A zero-terminated UTF-16 string.
    std::u16string String();
    // 0xFFFF + ordinal, or a zero-terminated UTF-16 name.
    ResId Id();

    [[noreturn]] void Fail(const std::string& message) const;

private:
    void Need(std::size_t count) const;

    Bytes m_data;
    std::size_t m_pos = 0;
    std::string m_what;
};

} // namespace afx::res

#endif
