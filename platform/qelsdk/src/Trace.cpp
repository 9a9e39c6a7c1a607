/*
 * Prints traced frames to stderr, one line each: UTC time, direction, bytes in hex and an optional
 * note. A setting made by the program wins over the QELSDK_TRACE variable, and it is checked again
 * for each frame, so tracing can be switched while running.
 */
#include "qelsdk/Trace.h"

#include "FrameTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace qelsdk {

namespace {
// -1: follow the environment; 0/1: set by the program.
std::atomic<int> traceOverride{-1};
} // namespace

void setTraceEnabled(bool enabled) {
    traceOverride = enabled ? 1 : 0;
}

bool traceEnabled() {
    const int forced = traceOverride.load();
    if (forced >= 0)
        return forced == 1;
    const char* value = std::getenv("QELSDK_TRACE");
    // Exactly "1" turns tracing on; "true" or "01" does not.
    return value && std::strcmp(value, "1") == 0;
}

namespace detail {

void traceFrame(std::string_view direction, const std::uint8_t* bytes, std::size_t size,
                std::string_view note) {
    if (!traceEnabled())
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char stamp[32];
    // Nanoseconds are cut to microseconds: 1234567 prints as .001234.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, now.tv_nsec / 1000);
    std::string line = "qelsdk " + std::string(stamp) + " " + std::string(direction);
    for (std::size_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        line += hex;
    }
    if (!note.empty())
        line += " (" + std::string(note) + ")";
    line += '\n';
    // Writing the finished line in one call keeps frames from different threads from mixing.
    std::fputs(line.c_str(), stderr);
}

} // namespace detail
} // namespace qelsdk
