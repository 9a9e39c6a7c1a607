# SPDX-License-Identifier: MIT
# 32-bit ARM controllers with hardware floating point (Debian armhf). scripts/setup-cross armhf
# installs what it needs.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ZARVELL_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZARVELL_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
