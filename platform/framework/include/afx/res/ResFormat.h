// SPDX-License-Identifier: MIT
// The compiled resource file (.res, 32-bit): its entries, and resource ids as ordinal or name.
// Reading is bounds-checked throughout; malformed input raises FormatError with the offset.
#ifndef AFX_RES_RES_FORMAT_H
#define AFX_RES_RES_FORMAT_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace afx::res {

using Bytes = std::span<const std::uint8_t>;

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard resource types used here.
inline constexpr std::uint16_t kTypeIcon = 3;
inline constexpr std::uint16_t kTypeDialog = 5;
inline constexpr std::uint16_t kTypeGroupIcon = 14;
inline constexpr std::uint16_t kTypeDialogInit = 240;

// 0xFFFF + ordinal, or a UTF-16 name.
struct ResId {
    bool isOrdinal = true;
    std::uint16_t ordinal = 0;
    std::u16string name;

    static ResId Ordinal(std::uint16_t value) { return ResId{true, value, {}}; }
    static ResId Name(std::u16string value) { return ResId{false, 0, std::move(value)}; }
    bool Is(std::uint16_t value) const { return isOrdinal && ordinal == value; }
    friend bool operator==(const ResId&, const ResId&) = default;
};

struct ResEntry {
    ResId type;
    ResId name;
    std::uint32_t dataVersion = 0;
    std::uint16_t memoryFlags = 0;
    std::uint16_t languageId = 0;
    std::uint32_t version = 0;
    std::uint32_t characteristics = 0;
    Bytes data; // a view into the parsed buffer
};

// All entries after the leading empty one. The buffer must outlive the result.
std::vector<ResEntry> ParseResFile(Bytes file);

// The first entry of that type and name (any language), or nullptr.
const ResEntry* FindResource(const std::vector<ResEntry>& entries, const ResId& type,
                             const ResId& name);

} // namespace afx::res

#endif
