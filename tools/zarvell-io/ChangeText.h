// SPDX-License-Identifier: MIT
// How watch names a change: the value and the channels that went on or off.
#ifndef ZARVELL_IO_CHANGE_TEXT_H
#define ZARVELL_IO_CHANGE_TEXT_H

#include <cstdint>
#include <string>

namespace zarvell::io {

// "DI 0x5 (ch 0 off, ch 2 on)": channel i is bit i. A latch block says what its bits mean:
// "DI_LOW 0x1 (ch 0 latched low)", "DO_HIGH 0x0 (ch 3 cleared)".
std::string changeText(const char* name, std::uint32_t before, std::uint32_t after);

} // namespace zarvell::io

#endif
