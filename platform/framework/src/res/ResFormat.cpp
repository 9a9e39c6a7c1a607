// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>
#include <afx/res/ResFormat.h>

namespace afx::res {

namespace {

// DataSize, HeaderSize, two 2-byte ids at their shortest, DataVersion, MemoryFlags, LanguageId,
// Version, Characteristics.
constexpr std::uint32_t kMinHeaderSize = 32;

} // namespace

std::vector<ResEntry> ParseResFile(Bytes file) {
    std::vector<ResEntry> entries;
    std::size_t pos = 0;
    bool first = true;
    while (pos < file.size()) {
        if (pos % 4 != 0)
            throw FormatError(".res: entry at offset " + std::to_string(pos) +
                              " is not DWORD-aligned");
        ByteReader header(file.subspan(pos), ".res entry at " + std::to_string(pos));
        std::uint32_t dataSize = header.U32();
        std::uint32_t headerSize = header.U32();
        if (headerSize < kMinHeaderSize || headerSize % 4 != 0)
            header.Fail("bad header size " + std::to_string(headerSize));
        if (headerSize > file.size() - pos)
            header.Fail("header size " + std::to_string(headerSize) + " runs past the file");
        if (dataSize > file.size() - pos - headerSize)
            header.Fail("data size " + std::to_string(dataSize) + " runs past the file");

        // The header's fields are read within its declared size only.
        ByteReader fields(file.subspan(pos + 8, headerSize - 8),
                          ".res entry header at " + std::to_string(pos));
        ResEntry entry;
        entry.type = fields.Id();
        entry.name = fields.Id();
        fields.AlignDword();
        entry.dataVersion = fields.U32();
        entry.memoryFlags = fields.U16();
        entry.languageId = fields.U16();
        entry.version = fields.U32();
        entry.characteristics = fields.U32();
        entry.data = file.subspan(pos + headerSize, dataSize);

        if (first) {
            // The file starts with an empty entry of type 0, which marks the 32-bit format.
            if (dataSize != 0 || !entry.type.Is(0) || !entry.name.Is(0))
                throw FormatError(".res: does not start with the empty entry (not a 32-bit .res)");
            first = false;
        } else {
            entries.push_back(std::move(entry));
        }

        std::size_t next = pos + headerSize + dataSize;
        next = (next + 3) & ~std::size_t{3};
        pos = next < file.size() ? next : file.size();
    }
    if (first)
        throw FormatError(".res: empty file");
    return entries;
}

const ResEntry* FindResource(const std::vector<ResEntry>& entries, const ResId& type,
                             const ResId& name) {
    for (const ResEntry& entry : entries)
        if (entry.type == type && entry.name == name)
            return &entry;
    return nullptr;
}

} // namespace afx::res
