// SPDX-License-Identifier: MIT
// Classic dialog templates (DLGTEMPLATE and its items), as the resource compiler writes them.
#ifndef AFX_RES_DIALOG_TEMPLATE_H
#define AFX_RES_DIALOG_TEMPLATE_H

#include <afx/res/ResFormat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace afx::res {

inline constexpr std::uint32_t kDsSetFont = 0x00000040;

// The predefined control classes the framework draws, by atom (list boxes and scroll bars it
// does not).
enum class ControlClass : std::uint16_t {
    Button = 0x80,
    Edit = 0x81,
    Static = 0x82,
    ComboBox = 0x85,
};

struct DialogItem {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::uint16_t id = 0;
    ControlClass controlClass = ControlClass::Static;
    std::u16string className; // the name as written for a class given by name, else ""
    ResId title;
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    ResId menu;
    ResId windowClass;
    std::u16string title;
    std::uint16_t pointSize = 0; // with DS_SETFONT only
    std::u16string faceName;
    std::vector<DialogItem> items;
};

// Items of other classes (atom or name) and the extended format are rejected with FormatError;
// the names of these classes ("Button", "EDIT", ...) are accepted as their atoms.
DialogTemplate ParseDialogTemplate(Bytes data);

} // namespace afx::res

#endif
