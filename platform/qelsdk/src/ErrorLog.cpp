// SPDX-License-Identifier: MIT
#include "qelsdk/ErrorLog.h"

#include "FrameTrace.h"
#include "LogLine.h"
#include "NoSigpipeWrite.h"
#include "qelsdk/Error.h"
#include "profiles/TerminalText.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <unistd.h>

namespace qelsdk {

namespace {

LogLevel levelFromEnvironment() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, and the library never changes it
    if (const char* log = std::getenv("QELSDK_LOG")) {
        const std::string value = log;
        if (value == "off")
            return LogLevel::Off;
        if (value == "frames")
            return LogLevel::Frames;
        if (value == "errors")
            return LogLevel::Errors;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): as above
    if (const char* trace = std::getenv("QELSDK_TRACE"); trace && std::string(trace) == "1")
        return LogLevel::Frames;
    return LogLevel::Errors;
}

// Read from the environment once, on first use; a program's choice replaces it.
std::atomic<LogLevel>& level() {
    static std::atomic<LogLevel> current{levelFromEnvironment()};
    return current;
}

using Sink = std::function<void(std::string_view)>;

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const Sink> sink;
};

// Never destroyed: a thread may still fail a call while the program exits.
SinkSlot& sinkSlot() {
    static auto* const slot = new SinkSlot;
    return *slot;
}

std::shared_ptr<const Sink> currentSink() {
    SinkSlot& slot = sinkSlot();
    const std::lock_guard lock(slot.mutex);
    return slot.sink;
}

// One write per line, so that lines of two threads do not interleave. The line names devices and
// quotes files and bytes that came from outside: escaped, it cannot drive the terminal.
void writeLine(std::string_view line) {
    if (const auto sink = currentSink()) {
        (*sink)(line);
        return;
    }
    std::string text = terminalText(line);
    text += '\n';
    (void)detail::writeWithoutSigpipe(STDERR_FILENO, text);
}

} // namespace

void setLogLevel(LogLevel newLevel) {
    level().store(newLevel);
}

LogLevel logLevel() {
    return level().load();
}

void setLogSink(std::function<void(std::string_view)> sink) {
    auto kept = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    SinkSlot& slot = sinkSlot();
    const std::lock_guard lock(slot.mutex);
    slot.sink = std::move(kept);
}

namespace detail {

bool framesTraced() {
    return logLevel() == LogLevel::Frames;
}

void traceFrame(std::string_view direction, std::span<const std::uint8_t> bytes,
                std::string_view note) {
    if (!framesTraced())
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char stamp[32];
    (void)std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld", parts.tm_hour, parts.tm_min,
                        parts.tm_sec, now.tv_nsec / 1000);
    std::string line = "qelsdk " + std::string(stamp) + " " + std::string(direction);
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        (void)std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    if (!note.empty())
        line += " (" + std::string(note) + ")";
    writeLine(line);
}

void logFailedCall() {
    if (logLevel() == LogLevel::Off)
        return;
    const Error& error = lastError();
    std::string line = "qelsdk: ";
    if (!error.device.empty()) {
        line += error.device;
        if (error.unit > 0)
            line += " unit " + std::to_string(error.unit);
        line += ": " + error.reason;
    } else {
        line += error.message;
    }
    writeLine(line);
}

} // namespace detail
} // namespace qelsdk
