// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>
#include <afx/res/IconGroup.h>

namespace afx::res {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

} // namespace

std::vector<IconGroupEntry> ParseIconGroup(Bytes data) {
    ByteReader reader(data, "icon group");
    if (reader.U16() != 0)
        reader.Fail("reserved field is not 0");
    if (reader.U16() != 1)
        reader.Fail("not an icon group (type is not 1)");
    std::uint16_t count = reader.U16();
    if (count == 0)
        reader.Fail("no icons in the group");
    std::vector<IconGroupEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        IconGroupEntry entry;
        std::uint8_t width = reader.U8();
        std::uint8_t height = reader.U8();
        entry.width = width == 0 ? 256 : width;
        entry.height = height == 0 ? 256 : height;
        entry.colorCount = reader.U8();
        reader.U8();
        entry.planes = reader.U16();
        entry.bitCount = reader.U16();
        entry.bytesInRes = reader.U32();
        entry.iconId = reader.U16();
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::uint8_t>
BuildIcoFile(const std::vector<IconGroupEntry>& group,
             const std::function<std::optional<Bytes>(std::uint16_t iconId)>& lookup) {
    std::vector<Bytes> images;
    for (const IconGroupEntry& entry : group) {
        std::optional<Bytes> image = lookup(entry.iconId);
        if (!image)
            throw FormatError("icon group: image " + std::to_string(entry.iconId) + " is missing");
        if (image->size() < 40)
            throw FormatError("icon group: image " + std::to_string(entry.iconId) +
                              " is too short");
        images.push_back(*image);
    }

    std::vector<std::uint8_t> ico;
    PutU16(ico, 0);
    PutU16(ico, 1);
    PutU16(ico, static_cast<std::uint32_t>(group.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const IconGroupEntry& entry = group[i];
        ico.push_back(static_cast<std::uint8_t>(entry.width >= 256 ? 0 : entry.width));
        ico.push_back(static_cast<std::uint8_t>(entry.height >= 256 ? 0 : entry.height));
        ico.push_back(entry.colorCount);
        ico.push_back(0);
        PutU16(ico, entry.planes);
        PutU16(ico, entry.bitCount);
        // The image's real size: the group's figure is only what the compiler wrote.
        auto size = static_cast<std::uint32_t>(images[i].size());
        PutU32(ico, size);
        PutU32(ico, offset);
        offset += size;
    }
    for (Bytes image : images)
        ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

std::uint16_t IconImageBitCount(Bytes image) {
    ByteReader reader(image, "icon image");
    if (image.size() >= 4 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' &&
        image[3] == 'G')
        return 0;
    std::uint32_t headerSize = reader.U32();
    if (headerSize < 40)
        reader.Fail("bad bitmap header size " + std::to_string(headerSize));
    reader.Skip(10); // width, height, planes
    return reader.U16();
}

} // namespace afx::res
