// SPDX-License-Identifier: MIT
// ports: the serial ports of this machine as text for a person or JSON for a script.
#ifndef ZARVELL_IO_PORTS_COMMAND_H
#define ZARVELL_IO_PORTS_COMMAND_H

#include "SerialPortInfo.h"

#include <string>
#include <vector>

namespace zarvell::io {

std::string portsText(const std::vector<SerialPortInfo>& ports);
std::string portsJson(const std::vector<SerialPortInfo>& ports);

// Lists this machine's ports on standard output; 0, or 1 when the port file is broken.
int runPorts(bool json);

} // namespace zarvell::io

#endif
