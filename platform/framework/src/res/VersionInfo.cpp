// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>
#include <afx/res/VersionInfo.h>

#include <algorithm>
#include <functional>

namespace afx::res {

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;

// One node of the version tree: wLength, wValueLength, wType, key, value, children; the value
// and each child start DWORD-aligned.
struct Node {
    std::u16string key;
    std::uint16_t type = 0;
    std::uint16_t valueLength = 0;
    Bytes value; // from the aligned value start to the end of the block, children included
};

Node ReadNode(ByteReader& reader, Bytes whole) {
    std::size_t start = reader.Offset();
    std::uint16_t length = reader.U16();
    if (length < 6)
        reader.Fail("bad block length " + std::to_string(length));
    if (length > whole.size() - start)
        reader.Fail("block length " + std::to_string(length) + " runs past its parent");
    // Blocks start DWORD-aligned, so aligning within the block aligns within the resource.
    ByteReader inner(whole.subspan(start, length), "version block");
    inner.Skip(2);
    Node node;
    node.valueLength = inner.U16();
    node.type = inner.U16();
    node.key = inner.String();
    inner.AlignDword();
    node.value = inner.Take(inner.Remaining());
    reader.Skip(length - 2);
    reader.AlignDword();
    return node;
}

void ForEachChild(Bytes area, const std::function<void(const Node&)>& visit) {
    ByteReader reader(area, "version block");
    while (reader.Remaining() >= 6) {
        Node child = ReadNode(reader, area);
        visit(child);
    }
}

// A text value: zero-terminated UTF-16 at the start of the value area, or "" when there is none.
std::u16string TextValue(const Node& node) {
    if (node.valueLength == 0 || node.value.empty())
        return {};
    ByteReader reader(node.value, "version string");
    std::u16string text;
    while (reader.Remaining() >= 2) {
        char16_t unit = reader.U16();
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// Where the children start in a node whose value is `valueBytes` long.
Bytes ChildArea(const Node& node, std::size_t valueBytes) {
    std::size_t skip = (valueBytes + 3) & ~std::size_t{3};
    if (skip > node.value.size())
        throw FormatError("version block: value of " + std::to_string(valueBytes) +
                          " bytes runs past its block");
    return node.value.subspan(skip);
}

} // namespace

const std::u16string* StringTable::Find(std::u16string_view name) const {
    for (const auto& entry : strings)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

VersionInfo ParseVersionInfo(Bytes data) {
    ByteReader reader(data, "version info");
    Node root = ReadNode(reader, data);
    if (root.key != u"VS_VERSION_INFO")
        throw FormatError("version info: root key is not VS_VERSION_INFO");

    VersionInfo info;
    std::size_t fixedBytes = root.valueLength;
    if (fixedBytes != 0) {
        if (fixedBytes < 52)
            throw FormatError("version info: fixed file info of " + std::to_string(fixedBytes) +
                              " bytes is too short");
        ByteReader fixed(root.value, "fixed file info");
        FixedFileInfo& f = info.fixed;
        f.signature = fixed.U32();
        if (f.signature != kFixedSignature)
            throw FormatError("version info: bad fixed file info signature");
        f.structVersion = fixed.U32();
        f.fileVersionMS = fixed.U32();
        f.fileVersionLS = fixed.U32();
        f.productVersionMS = fixed.U32();
        f.productVersionLS = fixed.U32();
        f.fileFlagsMask = fixed.U32();
        f.fileFlags = fixed.U32();
        f.fileOS = fixed.U32();
        f.fileType = fixed.U32();
        f.fileSubtype = fixed.U32();
        f.fileDateMS = fixed.U32();
        f.fileDateLS = fixed.U32();
    }

    ForEachChild(ChildArea(root, fixedBytes), [&](const Node& section) {
        if (section.key == u"StringFileInfo") {
            ForEachChild(ChildArea(section, 0), [&](const Node& tableNode) {
                StringTable table;
                table.key = tableNode.key;
                ForEachChild(ChildArea(tableNode, 0), [&](const Node& entry) {
                    table.strings.emplace_back(entry.key, TextValue(entry));
                });
                info.stringTables.push_back(std::move(table));
            });
        } else if (section.key == u"VarFileInfo") {
            ForEachChild(ChildArea(section, 0), [&](const Node& var) {
                if (var.key != u"Translation")
                    return;
                ByteReader values(
                    var.value.subspan(0, std::min<std::size_t>(var.valueLength, var.value.size())),
                    "translation");
                while (values.Remaining() >= 4)
                    info.translations.push_back(values.U32());
            });
        }
    });
    return info;
}

} // namespace afx::res
