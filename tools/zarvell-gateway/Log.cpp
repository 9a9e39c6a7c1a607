// SPDX-License-Identifier: MIT
#include "Log.h"

#include <protocol/WriteAll.h>

#include <cstdint>
#include <span>
#include <unistd.h>

namespace gateway {

void logLine(const std::string& text) {
    // One write: standard error is unbuffered, and the line must not be split between threads.
    const std::string line = "zarvell-gateway: " + text + "\n";
    // A full or closed standard error loses the line rather than holding up the gateway.
    (void)protocol::writeAllOrGiveUp(
        STDERR_FILENO, protocol::Descriptor::File,
        {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

} // namespace gateway
