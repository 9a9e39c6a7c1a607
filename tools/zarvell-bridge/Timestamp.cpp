// SPDX-License-Identifier: MIT
#include "Timestamp.h"

#include <cstdio>
#include <ctime>

namespace zarvell::bridge {

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm utc{};
    (void)gmtime_r(&seconds, &utc);
    char text[64];
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                        utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                        utc.tm_sec, static_cast<int>(ms.count() % 1000));
    return text;
}

} // namespace zarvell::bridge
