// SPDX-License-Identifier: MIT
#include "Log.h"

#include <cstdio>
#include <mutex>

namespace zarvellbridge {

void logLine(const std::string& text) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    (void)std::fprintf(stderr, "zarvell-bridge: %s\n", text.c_str());
    (void)std::fflush(stderr);
}

} // namespace zarvellbridge
