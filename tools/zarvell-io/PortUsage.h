// SPDX-License-Identifier: MIT
// Whether another process has a port: open descriptors, flock() locks and UUCP lock files, all
// seen from /proc and the lock folders without touching the port itself.
#ifndef ZARVELL_IO_PORT_USAGE_H
#define ZARVELL_IO_PORT_USAGE_H

#include "SerialPortInfo.h"

#include <string>
#include <vector>

namespace zarvell::io {

struct PortUsage {
    PortUse use = PortUse::Unknown;
    std::vector<PortHolder> holders;
};

// device: any path to the node (links are followed).
PortUsage findPortUsage(const std::string& device);

} // namespace zarvell::io

#endif
