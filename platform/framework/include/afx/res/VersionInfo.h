// SPDX-License-Identifier: MIT
// The version block (type 16): the fixed file info and the string tables.
#ifndef AFX_RES_VERSION_INFO_H
#define AFX_RES_VERSION_INFO_H

#include <afx/res/ResFormat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace afx::res {

struct FixedFileInfo {
    std::uint32_t signature = 0;
    std::uint32_t structVersion = 0;
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::uint32_t productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0, fileDateLS = 0;
};

struct StringTable {
    std::u16string key; // language and code page, e.g. u"040704B0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;

    // The value of `name`, or nullptr.
    const std::u16string* Find(std::u16string_view name) const;
};

struct VersionInfo {
    FixedFileInfo fixed;
    std::vector<StringTable> stringTables;
    std::vector<std::uint32_t> translations; // VarFileInfo\Translation: language | codepage << 16
};

VersionInfo ParseVersionInfo(Bytes data);

} // namespace afx::res

#endif
