# SPDX-License-Identifier: MIT
# 64-bit ARM controllers (Debian arm64). scripts/setup-cross arm64 installs what it needs.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZARVELL_CROSS_TRIPLET aarch64-linux-gnu)
set(ZARVELL_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
