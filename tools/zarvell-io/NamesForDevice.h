// SPDX-License-Identifier: MIT
// The port names that lead to a device: COM1: ... COM9: through $QELSDK_COMn, the port file's
// device for the name, or the built-in /dev/ttyS(n-1), in that order; and the port file's aliases.
#ifndef ZARVELL_IO_NAMES_FOR_DEVICE_H
#define ZARVELL_IO_NAMES_FOR_DEVICE_H

#include "SerialPortInfo.h"

#include "profiles/PortFile.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvell::io {

std::vector<PortName> namesLeadingTo(const std::string& device,
                                     const std::optional<qelsdk::config::PortFile>& portFile);

// The device a path ends at, links followed; the path itself when it leads nowhere.
std::string canonicalDevice(const std::string& path);

} // namespace zarvell::io

#endif
