// SPDX-License-Identifier: MIT
// Dialog-init data (type 240): messages the framework sends to controls when the dialog starts.
#ifndef AFX_RES_DIALOG_INIT_H
#define AFX_RES_DIALOG_INIT_H

#include <afx/res/ResFormat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace afx::res {

inline constexpr std::uint16_t kWin16CbAddString = 0x0403;
inline constexpr std::uint16_t kCbAddString = 0x0143;

struct DialogInitRecord {
    std::uint16_t controlId = 0;
    std::uint16_t message = 0;
    std::vector<std::uint8_t> data;
};

// Records up to the one with control id 0 (required).
std::vector<DialogInitRecord> ParseDialogInit(Bytes data);

// The strings of an add-string record: the text up to its terminator, split at ';' (a trailing
// ';' makes no empty item). UTF-16LE data (the controller's) and 8-bit text are both read.
std::vector<std::u16string> SplitAddStrings(const std::vector<std::uint8_t>& data);

} // namespace afx::res

#endif
