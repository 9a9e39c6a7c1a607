// SPDX-License-Identifier: MIT
#include <afx/res/ByteReader.h>
#include <afx/res/DialogInit.h>

namespace afx::res {

std::vector<DialogInitRecord> ParseDialogInit(Bytes data) {
    ByteReader reader(data, "dialog-init data");
    std::vector<DialogInitRecord> records;
    for (;;) {
        if (reader.Remaining() < 2)
            reader.Fail("missing the terminating control id 0");
        std::uint16_t id = reader.U16();
        if (id == 0)
            return records;
        DialogInitRecord record;
        record.controlId = id;
        record.message = reader.U16();
        std::uint32_t length = reader.U32();
        Bytes bytes = reader.Take(length);
        record.data.assign(bytes.begin(), bytes.end());
        records.push_back(std::move(record));
    }
}

std::vector<std::u16string> SplitAddStrings(const std::vector<std::uint8_t>& data) {
    // UTF-16LE when the first unit is a character with a zero high byte (every string here starts
    // with a printable character); otherwise 8-bit text, read as Latin-1.
    bool wide = data.size() >= 2 && data.size() % 2 == 0 && data[0] != 0 && data[1] == 0;
    std::u16string text;
    if (wide) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            text.push_back(unit);
        }
    } else {
        for (std::uint8_t byte : data) {
            if (byte == 0)
                break;
            text.push_back(static_cast<char16_t>(byte));
        }
    }

    std::vector<std::u16string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string::npos)
            end = text.size();
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

} // namespace afx::res
