// SPDX-License-Identifier: MIT
#include "TerminalWrite.h"

#include "KernelTermios.h"

#include <algorithm>
#include <cstring>

namespace qelsdk::detail {

int writeTerminalNow(int fd, const termios& settings) {
#if QELSDK_KERNEL_TERMIOS
    // What tcsetattr hands the kernel: the flags, the line discipline and the kernel's share of
    // the control characters (its indices are the C library's).
    KernelTermios kernel{};
    kernel.iflag = settings.c_iflag;
    kernel.oflag = settings.c_oflag;
    kernel.cflag = settings.c_cflag;
    kernel.lflag = settings.c_lflag;
    kernel.line = settings.c_line;
    std::memcpy(kernel.cc.data(), settings.c_cc, std::min(sizeof settings.c_cc, kernel.cc.size()));
    return setKernelTermiosNow(fd, kernel);
#else
    return tcsetattr(fd, TCSANOW, &settings);
#endif
}

} // namespace qelsdk::detail
