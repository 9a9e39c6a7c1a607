// SPDX-License-Identifier: MIT
#include "Clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace zarvell::io {

namespace {

struct Now {
    std::tm local{};
    int millis = 0;
};

Now now() {
    const auto point = std::chrono::system_clock::now();
    const auto sinceEpoch = point.time_since_epoch();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
    Now result;
    localtime_r(&seconds, &result.local);
    result.millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    return result;
}

} // namespace

std::string timeOfDay() {
    const Now n = now();
    char text[32];
    (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", n.local.tm_hour, n.local.tm_min,
                        n.local.tm_sec, n.millis);
    return text;
}

std::string isoTimestamp() {
    const Now n = now();
    char date[32];
    (void)std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &n.local);
    const long offset = n.local.tm_gmtoff / 60;
    char text[64];
    (void)std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, n.millis,
                        offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                        (offset < 0 ? -offset : offset) % 60);
    return text;
}

std::string durationText(double seconds) {
    char text[32];
    if (seconds < 60)
        (void)std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        (void)std::snprintf(text, sizeof text, "%lldm%02llds", std::llround(seconds) / 60,
                            std::llround(seconds) % 60);
    return text;
}

std::string durationAtMostText(double seconds) {
    // Rounded up to what durationText shows: tenths below a minute, whole seconds above.
    const double tenths = std::ceil(seconds * 10) / 10;
    return durationText(tenths < 60 ? tenths : std::ceil(seconds));
}

} // namespace zarvell::io
