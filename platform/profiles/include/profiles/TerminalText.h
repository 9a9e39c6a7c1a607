// SPDX-License-Identifier: MIT
// Text from outside (a file's contents or name, a device's name, a line's bytes) made safe to
// write to a terminal or a journal: a control character could clear the screen, retitle the
// terminal or forge a line. Printable text, UTF-8 included, stays as it is.
#ifndef QELSDK_CONFIG_TERMINAL_TEXT_H
#define QELSDK_CONFIG_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace qelsdk {

// Control characters and bytes that are not UTF-8 become \xHH (ESC is \x1b), the C1 controls and
// the invisible direction and line-separator characters \uHHHH. A backslash stays as it is, so
// that text escaped once is not changed again.
std::string terminalText(std::string_view text);

} // namespace qelsdk

#endif
