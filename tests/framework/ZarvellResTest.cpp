// SPDX-License-Identifier: MIT
// The compiled Zarvell.res, held against the panel's layout, port list, icon and version block.
#include <afx/Resources.h>
#include <afx/res/DialogInit.h>
#include <afx/res/DialogTemplate.h>
#include <afx/res/IconGroup.h>
#include <afx/res/ResFormat.h>

#include "resource.h"

#include <gtest/gtest.h>

#include <string>

using namespace afx::res;

namespace {

// Parses the resource bytes registered in this program and compares them with expected values
// written out below. Entries parses the whole blob again on each call, and Find then picks one
// resource by type and number, so a test normally goes from Entries through Find to the parser for
// that type. The tests cover the dialog header, its controls, the port list and the icon group.
// Controls are compared by position with kRows, so a change to the dialog has to be repeated there
// in the same order.
std::vector<ResEntry> Entries() {
    return ParseResFile(afx::RegisteredResourceBlob());
}

// A copy: its data view points into the registered bytes, which outlive any entry list.
ResEntry Find(const std::vector<ResEntry>& entries, std::uint16_t type, std::uint16_t name) {
    const ResEntry* entry = FindResource(entries, ResId::Ordinal(type), ResId::Ordinal(name));
    // An ASSERT macro cannot be used in a function that returns a value; gtest reports the
    // exception as a failure of the calling test.
    if (!entry)
        throw std::runtime_error("resource " + std::to_string(type) + "/" + std::to_string(name) +
                                 " missing");
    return *entry;
}

constexpr std::uint32_t kStatic = 0x50020000; // child, visible, group, left
constexpr std::uint32_t kButton = 0x50010000; // child, visible, tab stop, push button
constexpr std::uint32_t kEdit = 0x50810080;   // ... border, tab stop, left, auto-hscroll
constexpr std::uint32_t kCombo = 0x50210102;  // ... vscroll, tab stop, drop-down, sorted
constexpr std::uint16_t kNone = 0xFFFF;       // IDC_STATIC

// One expected control. The table fills the fields by position, so their order must not change
// without it.
struct Row {
    std::uint16_t id;
    ControlClass cls;
    std::u16string text;
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
};

// Short names that keep the table rows below narrow.
const ControlClass S = ControlClass::Static, B = ControlClass::Button, E = ControlClass::Edit,
                   C = ControlClass::ComboBox;

// The rows stand in template order, because the labels all share the id 0xFFFF and cannot be told
// apart by it. Positions and sizes are in dialog units, not pixels. If a row were removed while
// the 31 stayed, the last element would be zero-filled and fail the comparison.
const Row kRows[31] = {
    {kNone, S,
     u"Step 1:\n            Select com port and input address, baud rate to open com port", 7, 7,
     129, 34, kStatic, 0},
    {kNone, S, u"Step 2:\n            Fill Total DI Channels and Total DO Channels", 157, 7, 154,
     29, kStatic, 0},
    {kNone, S, u"Com port", 7, 39, 44, 18, kStatic, 0},
    {IDC_COM_PORT, C, u"", 56, 40, 70, 32, kCombo, 0},
    {IDC_READ, B, u"Read DIO and Latch Value (HEX)", 25, 207, 107, 22, kButton, 0},
    {IDC_CLEAR, B, u"Clear DIO latch Value", 167, 207, 115, 23, kButton, 0},
    {IDC_WRITE, B, u"Write DO(HEX)", 181, 269, 81, 15, kButton, 0},
    {IDC_ADDRESS, E, u"", 49, 80, 75, 13, kEdit, 0},
    {IDC_BAUD_RATE, E, u"", 52, 59, 78, 13, kEdit, 0},
    {IDC_DI_TOTAL, E, u"", 217, 43, 71, 13, kEdit, 0},
    {IDC_DO_TOTAL, E, u"", 216, 64, 70, 13, kEdit, 0},
    {IDC_DI_VALUE, E, u"", 80, 142, 60, 13, kEdit, 0},
    {IDC_DO_VALUE, E, u"", 78, 161, 59, 13, kEdit, 0},
    {IDC_DI_HIGH_LATCH, E, u"", 223, 129, 68, 13, kEdit, 0},
    {IDC_DI_LOW_LATCH, E, u"", 223, 151, 69, 13, kEdit, 0},
    {IDC_DO_HIGH_LATCH, E, u"", 223, 167, 69, 13, kEdit, 0},
    {IDC_DO_LOW_LATCH, E, u"", 223, 185, 70, 13, kEdit, 0},
    {IDC_DO_WRITE_VALUE, E, u"", 95, 271, 86, 13, kEdit, 0},
    {kNone, S, u"Baud rate", 7, 60, 39, 12, kStatic, 0},
    {kNone, S, u"Address", 7, 83, 39, 12, kStatic, 0},
    {kNone, S, u"Total DI Channels", 139, 44, 67, 12, kStatic, 0},
    {kNone, S, u"Total DO Channels", 148, 65, 59, 12, kStatic, 0},
    {kNone, S,
     u"Step 3:\n             Click Read Button for Get DIO and latch Value, and Click Clear "
     u"Button for clear latch value",
     15, 101, 270, 25, kStatic, 0},
    {kNone, S, u"DI Value(HEX)", 7, 143, 64, 12, kStatic, 0},
    {kNone, S, u"DO Value(HEX)", 7, 161, 60, 12, kStatic, 0},
    {kNone, S, u"DI high latch value", 153, 129, 67, 12, kStatic, 0},
    {kNone, S, u"DI low latch value", 149, 150, 69, 12, kStatic, 0},
    {kNone, S, u"DO high latch value", 151, 167, 66, 12, kStatic, 0},
    {kNone, S, u"DO low latch value", 152, 183, 62, 12, kStatic, 0},
    {kNone, S, u"Input your data and click 'Write DO' button to write data", 81, 234, 183, 12,
     kStatic, 0},
    {kNone, S, u"Note: Start from Channel \"0\"", 97, 250, 104, 12, kStatic, 0x200},
};

} // namespace

TEST(ZarvellRes, PanelTemplateIsClassicWithItsHeader) {
    ResEntry entry = Find(Entries(), kTypeDialog, IDD_PANEL);
    // Keeps the two byte reads below within the data.
    ASSERT_GE(entry.data.size(), 4u);
    // An extended template has 0xFFFF in bytes 2 and 3. In a classic one they are the high half of
    // the style, here 0x90C8.
    EXPECT_FALSE(entry.data[2] == 0xFF && entry.data[3] == 0xFF) << "extended template";
    DialogTemplate dlg = ParseDialogTemplate(entry.data);
    EXPECT_EQ(dlg.style, 0x90C800C0u);
    EXPECT_EQ(dlg.exStyle, 0x80040000u);
    EXPECT_EQ((std::vector<int>{dlg.x, dlg.y, dlg.cx, dlg.cy}), (std::vector<int>{0, 0, 318, 291}));
    EXPECT_EQ(dlg.title, u"Zarvell");
    EXPECT_EQ(dlg.faceName, u"System");
    EXPECT_EQ(dlg.pointSize, 8);
    // A template without a menu may be reported as number 0 or as an empty name, and both are
    // accepted.
    EXPECT_TRUE(dlg.menu.Is(0) || dlg.menu == ResId::Name(u""));
}

TEST(ZarvellRes, PanelTemplateHasAllControlsInOrder) {
    // The entry list and the copied entry are temporaries, but the data they refer to is the
    // registered blob, which outlives them.
    DialogTemplate dlg = ParseDialogTemplate(Find(Entries(), kTypeDialog, IDD_PANEL).data);
    // A fatal check, since the loop indexes dlg.items by the size of the table.
    ASSERT_EQ(dlg.items.size(), std::size(kRows));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& want = kRows[i];
        const DialogItem& got = dlg.items[i];
        // Counts from 1, so "row 1" in a failure message is kRows[0].
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.controlClass, want.cls);
        EXPECT_EQ(got.title, ResId::Name(want.text));
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<int>{want.x, want.y, want.cx, want.cy}));
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, want.exStyle);
    }
    // Checks the table's own text: the escaped quotes count as one character each, which makes 28.
    EXPECT_EQ(kRows[30].text.size(), 28u);
}

TEST(ZarvellRes, PortListIsTheDialogInitRecord) {
    ResEntry entry = Find(Entries(), kTypeDialogInit, IDD_PANEL);
    std::vector<DialogInitRecord> records = ParseDialogInit(entry.data);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].controlId, IDC_COM_PORT);
    EXPECT_EQ(records[0].message, kWin16CbAddString);
    // Five names of 6 units each and the terminator make 31 units, or 62 bytes.
    ASSERT_EQ(records[0].data.size(), 62u);
    std::u16string text;
    // Joins each pair of bytes, low byte first, into one UTF-16 unit.
    for (std::size_t i = 0; i < 62; i += 2)
        text.push_back(static_cast<char16_t>(records[0].data[i] | records[0].data[i + 1] << 8));
    // The explicit length keeps the final zero, which a string built from the pointer alone would
    // lose.
    EXPECT_EQ(text, std::u16string(u"COM1:;COM2:;COM3:;COM4:;COM5:;\0", 31));
    // The terminating zero control id follows the record.
    ASSERT_EQ(entry.data.size(), 8u + 62u + 2u);
    // Id, message and length take 8 bytes and the text 62, so the closing id is at bytes 70 and
    // 71.
    EXPECT_EQ(entry.data[70] | entry.data[71] << 8, 0);
}

TEST(ZarvellRes, IconGroupHoldsBothSizesAt4Bpp) {
    // Kept in a variable because both the group and its images are looked up in it.
    std::vector<ResEntry> entries = Entries();
    std::vector<IconGroupEntry> group =
        ParseIconGroup(Find(entries, kTypeGroupIcon, IDI_PANEL).data);
    std::vector<std::pair<int, int>> sizes;
    for (const IconGroupEntry& e : group) {
        sizes.emplace_back(e.width, e.height);
        EXPECT_EQ(e.bitCount, 4);
        // The colour depth is stored in the group entry and again in the image's own header, and
        // the two must agree. Find throws if the group names an image that does not exist.
        EXPECT_EQ(IconImageBitCount(Find(entries, kTypeIcon, e.iconId).data), 4);
    }
    // The order counts too: the 32-pixel image comes first.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{32, 32}, {16, 16}}));
}
