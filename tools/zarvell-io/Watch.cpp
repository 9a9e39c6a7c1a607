// SPDX-License-Identifier: MIT
#include "Watch.h"

#include "ChangeText.h"
#include "Clock.h"
#include "Failure.h"
#include <modulevalues/ModuleReading.h>

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"

#include "profiles/TerminalText.h"

#include <QELSDK.h>
#include <service/Signals.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zarvell::io {

namespace {

bool isUsageError(qelsdk::ErrorCode code) {
    return code == qelsdk::ErrorCode::InvalidConnectionString ||
           code == qelsdk::ErrorCode::InvalidArgument;
}

bool isConfigError(qelsdk::ErrorCode code) {
    return code == qelsdk::ErrorCode::PortFileError || code == qelsdk::ErrorCode::ProfileError;
}

// After these the port is no use any more; it is opened again on the next round.
bool portIsGone(qelsdk::ErrorCode code) {
    return code == qelsdk::ErrorCode::DeviceLost || code == qelsdk::ErrorCode::IoError;
}

// A technician unplugs cables: each reason is told once, when it starts. A reason is its kind,
// not its text, which differs by request (the timeout of each) while the cause stays the same.
class ReasonReport {
public:
    void failed(const qelsdk::Error& error) {
        if (failing_ && error.code == code_ && error.exceptionCode == exceptionCode_)
            return;
        failing_ = true;
        code_ = error.code;
        exceptionCode_ = error.exceptionCode;
        (void)std::fprintf(stderr, "%s zarvell-io: %s\n", timeOfDay().c_str(),
                           qelsdk::terminalText(error.message).c_str());
        (void)std::fflush(stderr);
    }
    // True when this ends a run of failures.
    bool recovered() { return std::exchange(failing_, false); }

private:
    bool failing_ = false;
    qelsdk::ErrorCode code_ = qelsdk::ErrorCode::None;
    int exceptionCode_ = 0;
};

class ChangePrinter {
public:
    explicit ChangePrinter(bool json) : json_(json) {}

    // The whole reading at the start and after a failure; then only what changed.
    void print(const modulevalues::ModuleReading& reading, bool whole) {
        if (!whole && last_ && *last_ == reading)
            return;
        if (json_) {
            std::printf("%s\n", modulevalues::readingJson(reading, isoTimestamp()).c_str());
        } else if (whole || !last_) {
            // The read command's lines, on one line after the time.
            std::string line = timeOfDay() + " ";
            for (const char c : modulevalues::readingText(reading))
                line += c == '\n' ? ' ' : c;
            line.pop_back(); // the last line's end, or the space after the time
            std::printf("%s\n", line.c_str());
        } else {
            const std::string stamp = timeOfDay();
            // A block is there or not by the profile, so both readings have it or neither.
            for (std::size_t i = 0; i < modulevalues::kReadingNames.size(); ++i) {
                const auto& before = last_->values[i];
                const auto& after = reading.values[i];
                if (before && after && *before != *after)
                    std::printf(
                        "%s %s\n", stamp.c_str(),
                        changeText(modulevalues::kReadingNames[i], *before, *after).c_str());
            }
        }
        last_ = reading;
    }

private:
    bool json_;
    std::optional<modulevalues::ModuleReading> last_;
};

} // namespace

int runWatch(const ToolOptions& options) {
    // Ctrl-C and SIGTERM are taken between exchanges, so none is cut in half and the port is
    // closed the ordinary way.
    service::SignalWatch stop(service::Signal::None);
    // A closed pipe shows as a failed write below, not as a signal that skips closing the port.
    (void)std::signal(SIGPIPE, SIG_IGN);
    const qelsdk::LineSettings line = options.lineAt(options.line.baud);
    const std::int32_t address = MODULE_ADDRESS_FLAG | options.address;
    const auto interval = std::chrono::milliseconds(options.intervalMs);

    std::unique_ptr<qelsdk::Session> session;
    bool firstOpen = true;
    ReasonReport reasons;
    ChangePrinter printer(options.json);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (!session) {
            session = qelsdk::Session::open(line, options.sessionOptions());
            // The port file and the profiles are read before the port is opened: broken, they
            // end the watch at the first open, as a command line that cannot work does.
            if (!session && (isUsageError(qelsdk::lastError().code) ||
                             (firstOpen && isConfigError(qelsdk::lastError().code))))
                return reportLibraryFailure();
            firstOpen = false;
        }
        if (!session) {
            reasons.failed(qelsdk::lastError());
        } else if (const auto reading = modulevalues::readModule(
                       session->module(), address, options.totalDi, options.totalDo)) {
            printer.print(*reading, reasons.recovered());
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                return 1;
        } else {
            const qelsdk::Error& error = qelsdk::lastError();
            reasons.failed(error);
            if (portIsGone(error.code))
                session.reset();
        }
        // Start to start; after a slow round the next starts at once rather than in a burst.
        next = std::max(next + interval, std::chrono::steady_clock::now());
        if (stop.waitUntil(next) == service::Signal::Stop)
            return 0;
    }
}

} // namespace zarvell::io
