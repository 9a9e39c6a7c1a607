# SPDX-License-Identifier: MIT
# CPack settings for the Debian packages: component to package names, dependencies from
# dpkg-shlibdeps, and a -dbgsym package with the debug symbols of each one that has binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvell)
set(CPACK_PACKAGE_VENDOR "Zarvell")
set(CPACK_PACKAGE_CONTACT "Zarvell developers <zarvell@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zarvell libqelsdk1 libqelsdk-dev zarvell-io zarvell-gateway dio-module-sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# The packages' architecture is the target's, not the machine's that builds them.
execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH -t${CMAKE_LIBRARY_ARCHITECTURE}
                OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)

# The programs link libqelsdk.so.1 from this build, not from an installed package: shlibdeps finds
# it in the build's library folder, and the component dependency names its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENT_ZARVELL_DESCRIPTION
    "Operator panel for a remote digital I/O module\nZarvell is a one-window operator panel with which a technician reads a digital I/O\nmodule's inputs, outputs and latches, clears the latches and writes the outputs, over\nModbus RTU on a serial line.")
set(CPACK_COMPONENT_ZARVELL_DEPENDS libqelsdk1)
set(CPACK_DEBIAN_ZARVELL_PACKAGE_NAME zarvell)
set(CPACK_DEBIAN_ZARVELL_PACKAGE_SECTION electronics)
# Not ELF dependencies: the dialog font, and the GL plugins behind QT_QPA_PLATFORM=eglfs.
set(CPACK_DEBIAN_ZARVELL_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_ZARVELL_PACKAGE_RECOMMENDS "libqt6opengl6")
set(CPACK_DEBIAN_ZARVELL_DEBUGINFO_PACKAGE ON)

set(CPACK_COMPONENT_LIBQELSDK1_DESCRIPTION
    "Zarvell module I/O library\nlibqelsdk works a digital I/O module over Modbus RTU on a serial line: open a port\nfrom a connection string, read inputs, outputs and latches, clear latches, write outputs.")
set(CPACK_DEBIAN_LIBQELSDK1_PACKAGE_NAME libqelsdk1)
set(CPACK_DEBIAN_LIBQELSDK1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQELSDK1_DEBUGINFO_PACKAGE ON)

set(CPACK_COMPONENT_LIBQELSDK-DEV_DESCRIPTION
    "Zarvell module I/O library: development files\nQELSDK.h (C99 and C++), the C++ core's headers, the link library, a CMake package\n(find_package(qelsdk 1)) and a pkg-config file (qelsdk).")
set(CPACK_COMPONENT_LIBQELSDK-DEV_DEPENDS libqelsdk1)
set(CPACK_DEBIAN_LIBQELSDK-DEV_PACKAGE_NAME libqelsdk-dev)
set(CPACK_DEBIAN_LIBQELSDK-DEV_PACKAGE_SECTION libdevel)

set(CPACK_COMPONENT_ZARVELL-IO_DESCRIPTION
    "Command-line tool for a remote digital I/O module\nzarvell-io reads, clears and writes a digital I/O module over Modbus RTU from scripts,\nthrough the Zarvell module I/O library.")
set(CPACK_COMPONENT_ZARVELL-IO_DEPENDS libqelsdk1)
set(CPACK_DEBIAN_ZARVELL-IO_PACKAGE_NAME zarvell-io)
set(CPACK_DEBIAN_ZARVELL-IO_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_ZARVELL-IO_DEBUGINFO_PACKAGE ON)

set(CPACK_COMPONENT_ZARVELL-GATEWAY_DESCRIPTION
    "Modbus TCP gateway for one serial line\nzarvell-gateway owns one serial line and serves it to many Modbus TCP\nclients at once, answering for a unit that stops replying instead of\nletting it stall the line.")
set(CPACK_DEBIAN_ZARVELL-GATEWAY_PACKAGE_NAME zarvell-gateway)
set(CPACK_DEBIAN_ZARVELL-GATEWAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ZARVELL-GATEWAY_DEBUGINFO_PACKAGE ON)

set(CPACK_COMPONENT_DIO-MODULE-SIM_DESCRIPTION
    "Simulated digital I/O module on a pseudo-terminal\ndio-module-sim answers Modbus RTU like a digital I/O module, on a pseudo-terminal it\ncreates, for trying, demonstrating and testing without hardware.")
set(CPACK_DEBIAN_DIO-MODULE-SIM_PACKAGE_NAME dio-module-sim)
set(CPACK_DEBIAN_DIO-MODULE-SIM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_DIO-MODULE-SIM_DEBUGINFO_PACKAGE ON)

include(CPack)
