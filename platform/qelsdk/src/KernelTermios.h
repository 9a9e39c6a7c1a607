// SPDX-License-Identifier: MIT
// The kernel's own terminal settings structure, kept apart: its header and the C library's
// <termios.h> both define `struct termios`, differently, and cannot meet in one file.
#ifndef QELSDK_KERNEL_TERMIOS_H
#define QELSDK_KERNEL_TERMIOS_H

#include <array>
#include <cstdint>

// Where the kernel's settings are the generic layout (flags, line, control characters, no
// speeds), which is what the code below fills in.
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) ||     \
                           defined(__arm__) || defined(__riscv))
#define QELSDK_KERNEL_TERMIOS 1
#else
#define QELSDK_KERNEL_TERMIOS 0
#endif

namespace qelsdk::detail {

struct KernelTermios {
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    std::uint8_t line = 0;
    std::array<std::uint8_t, 32> cc{}; // the first as many as the kernel keeps are used
};

// ioctl(TCSETS) with these settings: 0, or -1 with errno.
int setKernelTermiosNow(int fd, const KernelTermios& settings);

} // namespace qelsdk::detail

#endif
