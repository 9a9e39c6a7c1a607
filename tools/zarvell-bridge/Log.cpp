// SPDX-License-Identifier: MIT
#include "Log.h"

#include <cstdio>
#include <mutex>
#include <system_error>

namespace zarvellbridge {

void logLine(const std::string& text) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    (void)std::fprintf(stderr, "zarvell-bridge: %s\n", text.c_str());
    (void)std::fflush(stderr);
}

std::string errnoText(int error) {
    return std::system_category().message(error);
}

} // namespace zarvellbridge
