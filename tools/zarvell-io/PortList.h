// SPDX-License-Identifier: MIT
// The serial ports of this machine: from udev when it knows them, else from the device nodes.
// Nothing here opens a port: a listing must not raise or drop a modem line or change a setting.
#ifndef ZARVELL_IO_PORT_LIST_H
#define ZARVELL_IO_PORT_LIST_H

#include "SerialPortInfo.h"

#include "profiles/PortFile.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvell::io {

struct PortSearch {
    std::string devDir = "/dev";
    std::string sysTtyDir = "/sys/class/tty"; // where a built-in port says whether it exists
    bool useUdev = true;
};

// Sorted by device, with by-id links, use and names filled in; portFile adds its aliases.
std::vector<SerialPortInfo>
listSerialPorts(const PortSearch& search, const std::optional<qelsdk::config::PortFile>& portFile);

} // namespace zarvell::io

#endif
