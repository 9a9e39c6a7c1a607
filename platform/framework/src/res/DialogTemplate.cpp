// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>
#include <afx/res/DialogTemplate.h>

#include <cstdio>

namespace afx::res {

namespace {

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

ControlClass ClassFromName(ByteReader& reader, const std::u16string& name) {
    static const struct {
        const char16_t* name;
        ControlClass cls;
    } kNames[] = {
        {u"BUTTON", ControlClass::Button},
        {u"EDIT", ControlClass::Edit},
        {u"STATIC", ControlClass::Static},
        {u"COMBOBOX", ControlClass::ComboBox},
    };
    for (const auto& known : kNames)
        if (SameName(name, known.name))
            return known.cls;
    std::string ascii;
    for (char16_t c : name)
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    reader.Fail("unknown control class \"" + ascii + "\"");
}

DialogItem ParseItem(ByteReader& reader) {
    DialogItem item;
    item.style = reader.U32();
    item.exStyle = reader.U32();
    item.x = reader.I16();
    item.y = reader.I16();
    item.cx = reader.I16();
    item.cy = reader.I16();
    item.id = reader.U16();
    ResId cls = reader.Id();
    if (cls.isOrdinal) {
        const auto atom = static_cast<ControlClass>(cls.ordinal);
        if (atom != ControlClass::Button && atom != ControlClass::Edit &&
            atom != ControlClass::Static && atom != ControlClass::ComboBox) {
            char hex[16];
            (void)std::snprintf(hex, sizeof hex, "0x%04X", cls.ordinal);
            reader.Fail(std::string("unknown control class atom ") + hex);
        }
        item.controlClass = static_cast<ControlClass>(cls.ordinal);
    } else {
        item.controlClass = ClassFromName(reader, cls.name);
        item.className = cls.name;
    }
    item.title = reader.Id();
    std::uint16_t extra = reader.U16();
    Bytes data = reader.Take(extra);
    item.creationData.assign(data.begin(), data.end());
    return item;
}

} // namespace

DialogTemplate ParseDialogTemplate(Bytes data) {
    ByteReader reader(data, "dialog template");
    if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF)
        reader.Fail("extended dialog templates are not supported");

    DialogTemplate dlg;
    dlg.style = reader.U32();
    dlg.exStyle = reader.U32();
    std::uint16_t count = reader.U16();
    dlg.x = reader.I16();
    dlg.y = reader.I16();
    dlg.cx = reader.I16();
    dlg.cy = reader.I16();
    dlg.menu = reader.Id();
    dlg.windowClass = reader.Id();
    dlg.title = reader.String();
    if (dlg.style & kDsSetFont) {
        dlg.pointSize = reader.U16();
        dlg.faceName = reader.String();
    }
    // Each item needs at least 18 bytes: refuse counts the data cannot hold before reserving.
    if (count > reader.Remaining() / 18 + 1)
        reader.Fail("item count " + std::to_string(count) + " exceeds the data");
    dlg.items.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        reader.AlignDword();
        if (reader.Offset() % 4 != 0)
            reader.Fail("item " + std::to_string(i + 1) + " of " + std::to_string(count) +
                        " missing");
        dlg.items.push_back(ParseItem(reader));
    }
    return dlg;
}

} // namespace afx::res
