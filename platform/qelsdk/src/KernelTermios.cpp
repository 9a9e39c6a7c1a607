// SPDX-License-Identifier: MIT
#include "KernelTermios.h"

#if QELSDK_KERNEL_TERMIOS

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace qelsdk::detail {

int setKernelTermiosNow(int fd, const KernelTermios& settings) {
    struct termios kernel {};
    // The copy below takes as many bytes as the kernel's array holds, so the source must be at
    // least that long.
    static_assert(sizeof kernel.c_cc <= sizeof settings.cc);
    kernel.c_iflag = settings.iflag;
    kernel.c_oflag = settings.oflag;
    kernel.c_cflag = settings.cflag;
    kernel.c_lflag = settings.lflag;
    kernel.c_line = settings.line;
    std::memcpy(kernel.c_cc, settings.cc.data(), sizeof kernel.c_cc);
    // TCSETS applies at once, without waiting for queued output to drain.
    return ioctl(fd, TCSETS, &kernel);
}

} // namespace qelsdk::detail

#endif
