// SPDX-License-Identifier: MIT
// The resource reader on hand-made bytes: good data, and malformed data that must fail cleanly.
#include <afx/res/DialogInit.h>
#include <afx/res/DialogTemplate.h>
#include <afx/res/IconGroup.h>
#include <afx/res/ResFormat.h>

#include "ResBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace afx::res;
using restest::ByteVec;
using restest::Writer;

namespace {

// Feeds the resource parsers bytes built with restest and checks the parsed fields on good data
// and a FormatError on malformed data. Most tests build a sample, wrap it with View and parse it;
// the refusal tests first shorten it or overwrite single fields. View only passes on the vector's
// pointer and size, so the vector has to stay alive while parsed entries that refer to its bytes
// are read. The last test repeats this with thousands of random corruptions, where a result and a
// FormatError are both accepted.
Bytes View(const ByteVec& v) {
    return Bytes(v.data(), v.size());
}

// Overwrites four bytes, low byte first, to spoil one size field in otherwise good data. The
// caller must make sure that `at` + 4 does not go past the end.
void PutU32At(ByteVec& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Every proper prefix of `bytes` must be refused with FormatError (never read past its end:
// each prefix is copied to a buffer of exactly that size, so ASan sees any overrun).
void ExpectEveryPrefixRefused(const ByteVec& bytes, const std::function<void(Bytes)>& parse) {
    // Starts with empty input and stops one byte short of the whole, which is valid and must not
    // be refused.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ByteVec prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(parse(View(prefix)), FormatError) << "prefix of " << n << " bytes";
    }
}

const std::uint32_t kStyle = 0x90C800C0; // popup, visible, caption, sysmenu, modal frame, font

// The four items differ in how class and title are stored: a class atom with text, an atom with an
// empty title, a class name with text, and a class name with a numeric title. Tests refer to them
// by position, so their order matters.
ByteVec SampleDialog() {
    return restest::Dialog(
        kStyle, 0x80040000, 100, 60, u"Title",
        {
            {0x50010000, 0, 5, 6, 40, 14, 1001, std::uint16_t{0x80}, u"&Read"},
            {0x50810080, 0x200, 5, 24, 60, 12, 1002, std::uint16_t{0x81}, u""},
            {0x50000000, 0, 5, 40, 90, 8, 0xFFFF, u"static", u"A  b"},
            {0x50000003, 0, 5, 50, 20, 20, 0xFFFF, u"Static", std::uint16_t{128}},
        });
}

} // namespace

TEST(ResFile, ReadsEntriesAfterTheEmptyOne) {
    ByteVec file = restest::ResFile({
        restest::Entry(std::uint16_t{5}, std::uint16_t{102}, {1, 2, 3}),
        restest::Entry(u"MYTYPE", u"Odd", {9, 8, 7, 6, 5}, 0x0409),
    });
    std::vector<ResEntry> entries = ParseResFile(View(file));
    // The leading empty entry is checked by the parser but not returned.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].type.Is(5));
    EXPECT_TRUE(entries[0].name.Is(102));
    EXPECT_EQ(ByteVec(entries[0].data.begin(), entries[0].data.end()), (ByteVec{1, 2, 3}));
    EXPECT_EQ(entries[0].languageId, 0x0407);
    EXPECT_EQ(entries[1].type, ResId::Name(u"MYTYPE"));
    EXPECT_EQ(entries[1].name, ResId::Name(u"Odd"));
    // Entry pads these 5 bytes to 8 in the file; the reported size must leave the padding out.
    EXPECT_EQ(entries[1].data.size(), 5u);
    EXPECT_EQ(entries[1].languageId, 0x0409);

    // Comparing addresses shows that the result is the element of `entries` itself and not a copy.
    EXPECT_EQ(FindResource(entries, ResId::Ordinal(5), ResId::Ordinal(102)), &entries[0]);
    EXPECT_EQ(FindResource(entries, ResId::Ordinal(5), ResId::Ordinal(103)), nullptr);
}

TEST(ResFile, RefusesMalformedFiles) {
    const ByteVec good = restest::ResFile({
        restest::Entry(std::uint16_t{5}, std::uint16_t{102}, {1, 2, 3, 4}),
        restest::Entry(std::uint16_t{6}, std::uint16_t{1}, {1, 2}),
    });
    const std::size_t second = 32; // the empty entry's header is 32 bytes
    // Each `spoil` changes one thing in a copy of `good`, whose second entry has its data size at
    // byte 32 and its header size at byte 36. In the odd-size case, data starting at 64 with
    // length 5 pads out to 72, but the next header begins at 68, so it would be read four bytes
    // too late.
    struct Case {
        const char* what;
        std::function<void(ByteVec&)> spoil;
    } cases[] = {
        {"empty file", [](ByteVec& b) { b.clear(); }},
        {"no leading empty entry", [&](ByteVec& b) { b.erase(b.begin(), b.begin() + 32); }},
        {"data size past the end", [&](ByteVec& b) { PutU32At(b, second, 0x7FFFFFF0); }},
        {"header size past the end", [&](ByteVec& b) { PutU32At(b, second + 4, 0x10000); }},
        {"header size too small", [&](ByteVec& b) { PutU32At(b, second + 4, 16); }},
        {"header size not DWORD-aligned", [&](ByteVec& b) { PutU32At(b, second + 4, 34); }},
        {"odd data size misaligns the next entry header",
         [&](ByteVec& b) { PutU32At(b, second, 5); }},
        {"name without terminator inside the header",
         [&](ByteVec& b) {
             // Type and name as strings running to the end of the declared header.
             for (std::size_t i = second + 8; i < second + 32; i += 2) {
                 // Bytes 40 to 63 become twelve 'A' units with no zero among them, so a string
                 // that starts at 40 is still open when the 32-byte header ends at 64.
                 b[i] = 'A';
                 b[i + 1] = 0;
             }
         }},
    };
    // Every case starts again from the good bytes, so the damage does not add up.
    for (const Case& c : cases) {
        ByteVec bytes = good;
        c.spoil(bytes);
        EXPECT_THROW(ParseResFile(View(bytes)), FormatError) << c.what;
    }
}

TEST(ResFile, TruncationInsideAnEntryIsRefused) {
    // The empty entry fills bytes 0 to 31 and the named one bytes 32 to 75, hence the start at 33.
    // Four data bytes need no padding, so every cut removes something that the entry declares.
    ByteVec file = restest::ResFile({restest::Entry(u"TYPE", std::uint16_t{1}, {1, 2, 3, 4})});
    // Cutting anywhere inside the last entry (header or data) must fail; cutting between entries
    // is a shorter valid file.
    for (std::size_t n = 33; n < file.size(); ++n) {
        ByteVec prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_THROW(ParseResFile(View(prefix)), FormatError) << n;
    }
}

TEST(DialogTemplate, ReadsHeaderFontAndItems) {
    // The sample's bytes are gone after this statement, so the checks below also require the
    // template to own its strings.
    DialogTemplate dlg = ParseDialogTemplate(View(SampleDialog()));
    EXPECT_EQ(dlg.style, kStyle);
    EXPECT_EQ(dlg.exStyle, 0x80040000u);
    EXPECT_EQ(dlg.cx, 100);
    EXPECT_EQ(dlg.cy, 60);
    EXPECT_EQ(dlg.title, u"Title");
    // Size 8 and the face "System" come from the defaults of restest::Dialog.
    EXPECT_EQ(dlg.pointSize, 8);
    EXPECT_EQ(dlg.faceName, u"System");
    ASSERT_EQ(dlg.items.size(), 4u);

    EXPECT_EQ(dlg.items[0].controlClass, ControlClass::Button);
    EXPECT_EQ(dlg.items[0].id, 1001);
    EXPECT_EQ(dlg.items[0].title, ResId::Name(u"&Read"));
    EXPECT_EQ(dlg.items[0].style, 0x50010000u);
    EXPECT_EQ(dlg.items[1].controlClass, ControlClass::Edit);
    EXPECT_EQ(dlg.items[1].exStyle, 0x200u);
    EXPECT_EQ(dlg.items[1].title, ResId::Name(u""));
    // Class names are matched without regard to case; ids are 16-bit (-1 reads as 0xFFFF).
    EXPECT_EQ(dlg.items[2].controlClass, ControlClass::Static);
    EXPECT_EQ(dlg.items[2].className, u"static");
    EXPECT_EQ(dlg.items[2].id, 0xFFFF);
    EXPECT_EQ(dlg.items[2].title, ResId::Name(u"A  b"));
    // A title can be a number as well as text, and 128 must come back as an ordinal, not as a
    // string.
    EXPECT_EQ(dlg.items[3].title, ResId::Ordinal(128));
    EXPECT_EQ((std::vector<std::int16_t>{dlg.items[3].x, dlg.items[3].y, dlg.items[3].cx,
                                         dlg.items[3].cy}),
              (std::vector<std::int16_t>{5, 50, 20, 20}));
}

TEST(DialogTemplate, WithoutSetFontHasNoFontFields) {
    // This style lacks bit 0x40, so the builder writes no font fields and the item follows the
    // title. A reader that expected a font here would take the item's bytes for it, which the
    // title check at the end would show.
    ByteVec bytes = restest::Dialog(0x80C00000, 0, 50, 20, u"T",
                                    {{0x50000000, 0, 1, 2, 3, 4, 7, std::uint16_t{0x82}, u"x"}});
    DialogTemplate dlg = ParseDialogTemplate(View(bytes));
    EXPECT_EQ(dlg.pointSize, 0);
    EXPECT_EQ(dlg.faceName, u"");
    ASSERT_EQ(dlg.items.size(), 1u);
    EXPECT_EQ(dlg.items[0].title, ResId::Name(u"x"));
}

TEST(DialogTemplate, RefusesMalformedTemplates) {
    // Only the class differs between the templates made here, so a refusal can be put down to it.
    auto withItem = [](restest::Id cls) {
        return restest::Dialog(kStyle, 0, 10, 10, u"T",
                               {{0x50000000, 0, 0, 0, 5, 5, 1, std::move(cls), u""}});
    };
    ByteVec tooManyItems = SampleDialog();
    // Style and extended style take 8 bytes, so byte 8 is the low byte of the item count.
    tooManyItems[8] = 5; // cdit: one more item than the data holds
    ByteVec extended = SampleDialog();
    Writer ex;
    // A 1 followed by 0xFFFF at the very start is what marks an extended template. It replaces the
    // style field, and the rest stays in the classic layout.
    ex.U16(1).U16(0xFFFF);
    std::copy(ex.bytes.begin(), ex.bytes.end(), extended.begin());

    struct Case {
        const char* what;
        ByteVec bytes;
    } cases[] = {
        {"unknown class atom", withItem(std::uint16_t{0x86})},
        {"unknown class name", withItem(std::u16string(u"SysListView32"))},
        {"item count beyond the data", tooManyItems},
        {"extended format", extended},
    };
    for (const Case& c : cases)
        EXPECT_THROW(ParseDialogTemplate(View(c.bytes)), FormatError) << c.what;

    // The last field of the last item is its creation data length, so even a cut of one byte
    // leaves the template incomplete.
    ExpectEveryPrefixRefused(SampleDialog(), [](Bytes b) { ParseDialogTemplate(b); });
}

TEST(DialogTemplate, ErrorsSayWhatAndWhere) {
    ByteVec bytes = restest::Dialog(kStyle, 0, 10, 10, u"T",
                                    {{0x50000000, 0, 0, 0, 5, 5, 1, std::uint16_t{0x86}, u""}});
    // The message text is needed here, which EXPECT_THROW would not give. The checks look only for
    // the offending atom in hex and the word "offset", so the rest of the wording may change.
    try {
        ParseDialogTemplate(View(bytes));
        FAIL() << "no error";
    } catch (const FormatError& error) {
        EXPECT_NE(std::string(error.what()).find("0x0086"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("offset"), std::string::npos) << error.what();
    }
}

TEST(DialogInit, ReadsRecordsUpToControlZero) {
    ByteVec data = restest::DialogInit({
        {1000, 0x0403, restest::Utf16Bytes(u"COM1:;COM2:;")},
        {1001, 0x0143, {'A', ';', 'B', 0}},
    });
    data.push_back(0xEE); // bytes after the terminator are not read
    std::vector<DialogInitRecord> records = ParseDialogInit(View(data));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].controlId, 1000);
    EXPECT_EQ(records[0].message, 0x0403);
    // Twelve characters and the terminator make 13 units of 2 bytes.
    EXPECT_EQ(records[0].data.size(), 26u);
    EXPECT_EQ(records[1].controlId, 1001);
    EXPECT_EQ(records[1].data, (ByteVec{'A', ';', 'B', 0}));
}

TEST(DialogInit, RefusesMissingTerminatorAndShortData) {
    ByteVec data = restest::DialogInit({{1000, 0x0403, {'A', 0}}});
    // The data is 8 header bytes, 2 data bytes and 2 bytes for the closing zero id. Prefixes of 10
    // and 11 bytes therefore hold a whole record and fail only for lack of the terminator.
    ExpectEveryPrefixRefused(data, [](Bytes b) { ParseDialogInit(b); });
    ByteVec longLength = data;
    // Bytes 4 to 7 hold the record's data length. The largest 32-bit value would wrap round if it
    // were added to an offset in 32 bits, so the bounds check must not be done that way.
    PutU32At(longLength, 4, 0xFFFFFFFF);
    EXPECT_THROW(ParseDialogInit(View(longLength)), FormatError);
}

TEST(DialogInit, SplitsAddStrings) {
    // SplitAddStrings gets nothing but the bytes, so it has to tell 16-bit from 8-bit text by
    // itself. A ';' at the end adds no empty item, while an empty item between two others is kept.
    // The UTF-16 case with an inner zero passes its length of 5, because a plain literal would
    // stop at that zero.
    struct Case {
        const char* what;
        ByteVec data;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"UTF-16 with trailing ';'", restest::Utf16Bytes(u"COM1:;COM2:;"), {u"COM1:", u"COM2:"}},
        {"8-bit text", {'A', ';', 'B', 0}, {u"A", u"B"}},
        {"8-bit Latin-1", {0xE4, ';', 'x', 0}, {u"\u00E4", u"x"}},
        {"empty middle item kept", {'a', ';', ';', 'b', 0}, {u"a", u"", u"b"}},
        {"8-bit text after the terminator ignored", {'a', 0, 'b'}, {u"a"}},
        {"UTF-16 text after the terminator ignored",
         restest::Utf16Bytes(std::u16string_view(u"a;b\0c", 5)),
         {u"a", u"b"}},
        {"no terminator", {'a', ';', 'b'}, {u"a", u"b"}},
        {"nothing", {}, {}},
        {"only the terminator", {0}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitAddStrings(c.data), c.expected) << c.what;
}

namespace {

// Writes the first 16 bytes of a bitmap header and fills up to `totalBytes` with a dummy value, so
// only size, planes and bit count are meaningful. The stored height is doubled because an icon
// image stacks its colour picture and its mask: 32 becomes 64.
ByteVec IconImage(int size, int bitCount, std::size_t totalBytes) {
    Writer w;
    w.U32(40).U32(static_cast<std::uint32_t>(size)).U32(static_cast<std::uint32_t>(size * 2));
    w.U16(1).U16(static_cast<std::uint32_t>(bitCount));
    while (w.bytes.size() < totalBytes)
        w.U8(0x5A);
    return w.bytes;
}

// Two entries of 14 bytes always follow the 6-byte header, whatever `count` says, so a count of 0
// gives a header that disagrees with its data. The second word, 1, marks icons.
ByteVec GroupBytes(std::uint16_t count) {
    Writer w;
    w.U16(0).U16(1).U16(count);
    w.U8(32).U8(32).U8(16).U8(0).U16(1).U16(4).U32(744).U16(1);
    w.U8(16).U8(16).U8(16).U8(0).U16(1).U16(4).U32(296).U16(2);
    return w.bytes;
}

} // namespace

TEST(IconGroup, BuildsAnIcoFileFromItsImages) {
    std::vector<IconGroupEntry> group = ParseIconGroup(View(GroupBytes(2)));
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0].width, 32);
    EXPECT_EQ(group[0].bitCount, 4);
    EXPECT_EQ(group[0].iconId, 1);
    EXPECT_EQ(group[1].height, 16);
    EXPECT_EQ(group[1].iconId, 2);

    ByteVec big = IconImage(32, 4, 744);
    ByteVec small = IconImage(16, 4, 296);
    EXPECT_EQ(IconImageBitCount(View(big)), 4);
    // The builder asks for each image by the id in its group entry. `big` and `small` are declared
    // outside the callback so that the returned views stay valid.
    ByteVec ico = BuildIcoFile(group, [&](std::uint16_t id) -> std::optional<Bytes> {
        return View(id == 1 ? big : small);
    });
    // An .ico directory entry takes 16 bytes against 14 in the group, because a 4-byte file offset
    // replaces the 2-byte id. Header and directory thus end at 6 + 32 = 38.
    ASSERT_EQ(ico.size(), 6u + 2 * 16 + 744 + 296);
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(ico[at]) | std::uint32_t(ico[at + 1]) << 8 |
               std::uint32_t(ico[at + 2]) << 16 | std::uint32_t(ico[at + 3]) << 24;
    };
    EXPECT_EQ(ico[4], 2); // image count
    // Within a directory entry the image size is at byte 8 and the file offset at byte 12.
    EXPECT_EQ(u32(6 + 8), 744u);
    EXPECT_EQ(u32(6 + 12), 38u);
    // The second directory entry starts at 6 + 16 = 22, and its image follows the first one at 38
    // + 744 = 782.
    EXPECT_EQ(u32(22 + 12), 38u + 744);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), ico.begin() + 38));
}

TEST(IconGroup, RefusesBadGroupsAndMissingImages) {
    ExpectEveryPrefixRefused(GroupBytes(2), [](Bytes b) { ParseIconGroup(b); });
    EXPECT_THROW(ParseIconGroup(View(GroupBytes(0))), FormatError);
    ByteVec notIcons = GroupBytes(2);
    notIcons[2] = 2; // cursor group
    EXPECT_THROW(ParseIconGroup(View(notIcons)), FormatError);

    std::vector<IconGroupEntry> group = ParseIconGroup(View(GroupBytes(2)));
    ByteVec big = IconImage(32, 4, 744);
    // Three bytes are too few for a bitmap header, so an image that is found can still make the
    // build fail.
    ByteVec stub = {1, 2, 3};
    EXPECT_THROW(BuildIcoFile(group,
                              [&](std::uint16_t id) -> std::optional<Bytes> {
                                  if (id == 1)
                                      return View(big);
                                  // The first image is found and the second is not; the whole
                                  // build must fail instead of giving a file with one image.
                                  return std::nullopt;
                              }),
                 FormatError);
    EXPECT_THROW(
        BuildIcoFile(group, [&](std::uint16_t) -> std::optional<Bytes> { return View(stub); }),
        FormatError);
}

TEST(ResReader, CorruptBytesGiveResultsOrFormatErrors) {
    // Seeded, so every run tries the same corruptions; ASan watches for reads out of bounds.
    struct Target {
        const char* what;
        ByteVec bytes;
        // The parse results are dropped, as only the way the call ends matters here.
        std::function<void(Bytes)> parse;
    } targets[] = {
        {"res file",
         restest::ResFile({restest::Entry(std::uint16_t{5}, std::uint16_t{102}, SampleDialog()),
                           restest::Entry(u"NAMED", u"X", {1, 2, 3})}),
         [](Bytes b) { ParseResFile(b); }},
        {"dialog template", SampleDialog(), [](Bytes b) { ParseDialogTemplate(b); }},
        {"icon group", GroupBytes(2), [](Bytes b) { ParseIconGroup(b); }},
        {"dialog init",
         restest::DialogInit({{1000, 0x0403, restest::Utf16Bytes(u"COM1:;")}, {7, 1, {1}}}),
         [](Bytes b) { ParseDialogInit(b); }},
    };
    std::mt19937 random(20261222);
    for (const Target& target : targets) {
        for (int round = 0; round < 2000; ++round) {
            ByteVec bytes = target.bytes;
            int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                // The remainder needs a size above zero, which holds because no target is empty.
                std::size_t at = random() % bytes.size();
                // Mostly extreme values, which make lengths and counts run away.
                static const std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
                // Two times in three the byte takes a value from the table, otherwise a random
                // one.
                bytes[at] =
                    random() % 3 ? kValues[random() % 5] : static_cast<std::uint8_t>(random());
            }
            // One round in four also cuts the data, possibly to nothing. resize keeps the old
            // capacity, so an overrun of `bytes` itself could stay inside its allocation; hence
            // the copy below.
            if (random() % 4 == 0)
                bytes.resize(random() % bytes.size());
            ByteVec exact(bytes); // exactly sized, so any overrun leaves the allocation
            // Only FormatError is caught. Another exception, such as a failed allocation after a
            // runaway count, escapes and fails the test.
            try {
                target.parse(View(exact));
            } catch (const FormatError&) {
            }
        }
    }
}
