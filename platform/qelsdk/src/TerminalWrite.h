// SPDX-License-Identifier: MIT
// Terminal settings written with the one system call the kernel needs. glibc's tcsetattr reads the
// settings before and after writing them: three calls where the open and the close want one (the
// open reads the settings back itself, once, to check the rate the driver took).
#ifndef QELSDK_TERMINAL_WRITE_H
#define QELSDK_TERMINAL_WRITE_H

#include <termios.h>

namespace qelsdk::detail {

// tcsetattr(fd, TCSANOW, settings) in one ioctl where the kernel's layout of the settings is known
// here, tcsetattr itself elsewhere. 0, or -1 with errno.
int writeTerminalNow(int fd, const termios& settings);

} // namespace qelsdk::detail

#endif
