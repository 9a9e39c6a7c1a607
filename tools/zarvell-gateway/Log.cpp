// SPDX-License-Identifier: MIT
#include "Log.h"

#include <unistd.h>

namespace gateway {

void logLine(const std::string& text) {
    // One write: standard error is unbuffered, and the line must not be split between threads.
    const std::string line = "zarvell-gateway: " + text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace gateway
