// SPDX-License-Identifier: MIT
// Window, control and dialog style bits read from templates.
#ifndef AFX_WINDOW_STYLES_H
#define AFX_WINDOW_STYLES_H

#include <cstdint>

namespace afx::detail {

// Names the style bits that window and control creation test; bits for all windows lie in the
// upper 16 bits, those of a dialog or control kind in the lower 16, where values repeat between
// kinds.
inline constexpr std::uint32_t kWsTabStop = 0x00010000;
inline constexpr std::uint32_t kWsVScroll = 0x00200000;
inline constexpr std::uint32_t kWsBorder = 0x00800000;
// Two bits, one of them kWsBorder, so a test must compare the whole mask: a style of 0x00800000
// has a border but no caption.
inline constexpr std::uint32_t kWsCaption = 0x00C00000;
inline constexpr std::uint32_t kWsSysMenu = 0x00080000;
inline constexpr std::uint32_t kWsDisabled = 0x08000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;

inline constexpr std::uint32_t kWsExClientEdge = 0x00000200;
inline constexpr std::uint32_t kWsExStaticEdge = 0x00020000;
inline constexpr std::uint32_t kWsExCaptionOkButton = 0x80000000;

inline constexpr std::uint32_t kDsModalFrame = 0x00000080;

inline constexpr std::uint32_t kEsCenter = 0x0001;
inline constexpr std::uint32_t kEsRight = 0x0002;
inline constexpr std::uint32_t kEsPassword = 0x0020;
inline constexpr std::uint32_t kEsReadOnly = 0x0800;

// The low five bits hold one number, not flags: mask first, then compare. 0x108C masked gives 0xC,
// with kSsSunken and kSsNoPrefix set beside it.
inline constexpr std::uint32_t kSsTypeMask = 0x0000001F;
inline constexpr std::uint32_t kSsCenter = 1;
inline constexpr std::uint32_t kSsRight = 2;
inline constexpr std::uint32_t kSsLeftNoWordWrap = 0xC;
inline constexpr std::uint32_t kSsNoPrefix = 0x0080;
inline constexpr std::uint32_t kSsSunken = 0x1000;

// Also a number under a mask: 0x0103 is type 3 with kCbsSort.
inline constexpr std::uint32_t kCbsTypeMask = 0x0003;
inline constexpr std::uint32_t kCbsDropDownList = 3;
inline constexpr std::uint32_t kCbsSort = 0x0100;

} // namespace afx::detail

#endif
