// SPDX-License-Identifier: MIT
// Icon groups (type 14) and their images (type 3), joined into an in-memory .ico file.
#ifndef AFX_RES_ICON_GROUP_H
#define AFX_RES_ICON_GROUP_H

#include <afx/res/ResFormat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace afx::res {

struct IconGroupEntry {
    int width = 0; // 0 in the data means 256
    int height = 0;
    std::uint8_t colorCount = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t bytesInRes = 0;
    std::uint16_t iconId = 0;
};

std::vector<IconGroupEntry> ParseIconGroup(Bytes data);

// The .ico file of the group; lookup gives the bytes of the icon image with that id, or nullopt,
// which is a FormatError.
std::vector<std::uint8_t>
BuildIcoFile(const std::vector<IconGroupEntry>& group,
             const std::function<std::optional<Bytes>(std::uint16_t iconId)>& lookup);

// The bit count of an icon image as its DIB header says (0 for a PNG image).
std::uint16_t IconImageBitCount(Bytes image);

} // namespace afx::res

#endif
