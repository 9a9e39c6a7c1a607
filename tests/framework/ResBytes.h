// SPDX-License-Identifier: MIT
// Hand-made resource bytes for the tests: a little-endian writer and builders for .res entries,
// dialog templates and dialog-init data.
#ifndef TESTS_FRAMEWORK_RES_BYTES_H
#define TESTS_FRAMEWORK_RES_BYTES_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace restest {

using ByteVec = std::vector<std::uint8_t>;

// Lays out the bytes of compiled Windows resources by hand. Writer appends values low byte first
// and returns itself, so a layout reads as one chain of calls, and the builder functions use it
// for entries, dialog templates, dialog-init data and strings. Values are not checked, which lets
// tests ask for malformed data too. Alignment counts from the start of a Writer's own bytes, so an
// aligned part must begin on a DWORD boundary when it is joined into a larger one.
class Writer {
public:
    Writer& U8(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Bits above the low 16 are dropped; 0x1030 becomes the bytes 30 10.
    Writer& U16(std::uint32_t v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Writer& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Writer& Str(std::u16string_view s) {
        for (char16_t c : s)
            U16(c);
        return U16(0);
    }
    // The leading 0xFFFF tells a reader that a number follows instead of a string.
    Writer& Ordinal(std::uint16_t v) { return U16(0xFFFF).U16(v); }
    Writer& Id(const std::variant<std::uint16_t, std::u16string>& id) {
        if (auto* ordinal = std::get_if<std::uint16_t>(&id))
            return Ordinal(*ordinal);
        return Str(std::get<std::u16string>(id));
    }
    Writer& Align4() {
        while (bytes.size() % 4)
            U8(0);
        return *this;
    }
    Writer& Raw(const ByteVec& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    ByteVec bytes;
};

using Id = std::variant<std::uint16_t, std::u16string>;

// One .res entry: header (ids, DWORD-aligned fields) and data padded to a DWORD.
inline ByteVec Entry(const Id& type, const Id& name, const ByteVec& data,
                     std::uint16_t language = 0x0407) {
    // The ids go into a writer of their own because the header size, written before them, depends
    // on their length.
    Writer ids;
    ids.Id(type).Id(name).Align4();
    Writer w;
    w.U32(static_cast<std::uint32_t>(data.size()));
    // 8 bytes for the two sizes, then the ids, then 16 for the fixed fields; two ordinals take 8
    // bytes, giving 32.
    w.U32(static_cast<std::uint32_t>(8 + ids.bytes.size() + 16));
    w.Raw(ids.bytes).U32(0).U16(0x1030).U16(language).U32(0).U32(0);
    // The padding is not counted in the data size written above.
    w.Raw(data).Align4();
    return w.bytes;
}

// A .res file: the leading empty entry, then the given entries.
inline ByteVec ResFile(const std::vector<ByteVec>& entries) {
    ByteVec file = Entry(std::uint16_t{0}, std::uint16_t{0}, {});
    for (const ByteVec& e : entries)
        file.insert(file.end(), e.begin(), e.end());
    return file;
}

struct Item {
    std::uint32_t style;
    std::uint32_t exStyle;
    std::int16_t x, y, cx, cy;
    std::uint16_t id;
    Id cls; // atom (0x80...) or class name
    Id title;
};

inline ByteVec Dialog(std::uint32_t style, std::uint32_t exStyle, std::int16_t cx, std::int16_t cy,
                      std::u16string_view title, const std::vector<Item>& items,
                      std::u16string_view face = u"System", std::uint16_t points = 8) {
    Writer w;
    w.U32(style).U32(exStyle).U16(static_cast<std::uint32_t>(items.size()));
    w.U16(0).U16(0).U16(static_cast<std::uint16_t>(cx)).U16(static_cast<std::uint16_t>(cy));
    // The two zero words mean no menu and the default window class.
    w.U16(0).U16(0).Str(title);
    // Bit 0x40 is DS_SETFONT; without it the template has no font fields at all.
    if (style & 0x40)
        w.U16(points).Str(face);
    for (const Item& item : items) {
        w.Align4();
        w.U32(item.style).U32(item.exStyle);
        for (std::int16_t v : {item.x, item.y, item.cx, item.cy})
            w.U16(static_cast<std::uint16_t>(v));
        // The closing zero is the length of the item's creation data.
        w.U16(item.id).Id(item.cls).Id(item.title).U16(0);
    }
    return w.bytes;
}

struct InitRecord {
    std::uint16_t id;
    std::uint16_t message;
    ByteVec data;
};

inline ByteVec DialogInit(const std::vector<InitRecord>& records) {
    Writer w;
    for (const InitRecord& r : records)
        w.U16(r.id).U16(r.message).U32(static_cast<std::uint32_t>(r.data.size())).Raw(r.data);
    // Control id 0 ends the list, so a record must not use it.
    w.U16(0);
    return w.bytes;
}

inline ByteVec Utf16Bytes(std::u16string_view s) {
    Writer w;
    w.Str(s);
    return w.bytes;
}

} // namespace restest

#endif
