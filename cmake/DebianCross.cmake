# SPDX-License-Identifier: MIT
# Cross-compiling on Debian with multiarch: the target's compilers from crossbuild-essential-ARCH,
# its libraries from the :ARCH development packages in the usual multiarch folders, and the host's
# own tools (moc, rcc, llvm-rc). Included by a toolchain file that sets ZARVELL_CROSS_TRIPLET and
# ZARVELL_CROSS_QEMU; scripts/setup-cross ARCH installs what this expects.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZARVELL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZARVELL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZARVELL_CROSS_TRIPLET})

# The :ARCH libraries sit beside the host's in /usr (lib/TRIPLET, include/TRIPLET), which CMake
# searches through CMAKE_LIBRARY_ARCHITECTURE; programs always come from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE ${ZARVELL_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")

# Qt's CMake files take moc and rcc from the host's Qt, whose CMake files are in the host's
# multiarch folder.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH OUTPUT_VARIABLE zarvell_host_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${zarvell_host_multiarch}/cmake CACHE PATH "The host Qt's CMake files")

# GNUInstallDirs picks the multiarch lib folder only for native builds.
set(CMAKE_INSTALL_LIBDIR lib/${ZARVELL_CROSS_TRIPLET} CACHE PATH "Object code libraries (lib/${ZARVELL_CROSS_TRIPLET})")

# Tests and test discovery start the target's programs through qemu-user. Without -L: the target's
# ld.so and libc are found in their multiarch places, from one package.
find_program(ZARVELL_CROSS_EMULATOR ${ZARVELL_CROSS_QEMU})
if(NOT ZARVELL_CROSS_EMULATOR)
  message(FATAL_ERROR "${ZARVELL_CROSS_QEMU} was not found: run scripts/setup-cross")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARVELL_CROSS_EMULATOR})
