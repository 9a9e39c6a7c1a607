// SPDX-License-Identifier: MIT
#include "BusScan.h"

#include "Clock.h"
#include "Failure.h"
#include <modulevalues/JsonText.h>
#include "ScanProgress.h"
#include "ScanTiming.h"

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"

#include "profiles/TerminalText.h"

#include <QELSDK.h>
#include <service/Signals.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace zarvell::io {

namespace {

struct FoundModule {
    int unit;
    qelsdk::LineSettings line;
};

enum class ProbeResult { Answered, Silent, Garbled, LineFailed };

ProbeResult classify(qelsdk::ErrorCode code) {
    switch (code) {
    case qelsdk::ErrorCode::None:
    case qelsdk::ErrorCode::Exception: // a refusal is an answer: the unit is there
        return ProbeResult::Answered;
    case qelsdk::ErrorCode::NoResponse:
        return ProbeResult::Silent;
    case qelsdk::ErrorCode::Noise:
    case qelsdk::ErrorCode::TruncatedReply:
    case qelsdk::ErrorCode::CrcError:
    case qelsdk::ErrorCode::OtherUnit:
    case qelsdk::ErrorCode::BadReply:
    case qelsdk::ErrorCode::TrailingBytes:
        return ProbeResult::Garbled;
    default:
        return ProbeResult::LineFailed;
    }
}

std::string formatName(const qelsdk::LineSettings& line) {
    return std::to_string(line.dataBits) + line.parity + std::to_string(line.stopBits);
}

std::string moduleJson(const FoundModule& m) {
    return "{\"unit\": " + std::to_string(m.unit) + ", \"baud\": " + std::to_string(m.line.baud) +
           ", \"parity\": " + modulevalues::jsonString(std::string(1, m.line.parity)) +
           ", \"data_bits\": " + std::to_string(m.line.dataBits) +
           ", \"stop_bits\": " + std::to_string(m.line.stopBits) + "}";
}

std::string foundJson(const std::vector<FoundModule>& found) {
    std::string json = "[";
    for (std::size_t i = 0; i < found.size(); ++i)
        json += std::string(i ? ", " : "") + moduleJson(found[i]);
    return json + "]\n";
}

// For a program that shows the scan as it goes (the Cockpit page): the same figures as the
// terminal's bar, at most every 100 ms and at each new rate, then each find as it answers.
class JsonProgress {
public:
    explicit JsonProgress(bool enabled) : enabled_(enabled) {}

    void show(int baud, std::size_t unitsDone, std::size_t unitsTotal, double fractionDone,
              qelsdk::Micros left) {
        if (!enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && baud == lastBaud_ && now - lastShown_ < std::chrono::milliseconds(100))
            return;
        shown_ = true;
        lastShown_ = now;
        lastBaud_ = baud;
        std::printf("{\"progress\": {\"baud\": %d, \"units_done\": %zu, \"units_total\": %zu, "
                    "\"done\": %.3f, \"left_ms\": %lld}}\n",
                    baud, unitsDone, unitsTotal, std::clamp(fractionDone, 0.0, 1.0),
                    static_cast<long long>((left.count() + 999) / 1000));
        (void)std::fflush(stdout);
    }
    void found(const FoundModule& module) const {
        if (!enabled_)
            return;
        std::printf("{\"found\": %s}\n", moduleJson(module).c_str());
        (void)std::fflush(stdout);
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
    int lastBaud_ = 0;
};

// The block a probe reads: DI, or DO for a profile without DI.
qelsdk::config::Block probedBlock(const qelsdk::config::Profile& profile) {
    return profile.place(qelsdk::config::Block::Di) ? qelsdk::config::Block::Di
                                                    : qelsdk::config::Block::Do;
}

// One channel of that block: the shortest read the unit can answer.
bool probe(qelsdk::Module& module, int unit) {
    const bool di = probedBlock(module.profileFor(unit)) == qelsdk::config::Block::Di;
    return module.readDio(MODULE_ADDRESS_FLAG | unit, di ? 1 : 0, di ? 0 : 1).has_value();
}

// A register holds the channel in two bytes; the longest reply of the scanned units' profiles
// bounds the scan.
int probeReplyBytes(const qelsdk::Module& module, const std::vector<int>& units) {
    int longest = kBitProbeReplyBytes;
    for (const int unit : units) {
        const qelsdk::config::Profile& profile = module.profileFor(unit);
        const auto& place = profile.place(probedBlock(profile));
        if (place && !qelsdk::config::isBitTable(place->table))
            longest = std::max(longest, kRegisterProbeReplyBytes);
    }
    return longest;
}

// One scan: the plan made at the first rate, then every unit at each rate in turn, the finds and
// the progress shown as it goes.
class BusScan {
public:
    BusScan(const ToolOptions& options, const qelsdk::Module& firstModule,
            service::SignalWatch& stop)
        : options_(options), stop_(stop),
          thinkTime_(std::chrono::milliseconds(options.probeMarginMs)),
          replyBytes_(probeReplyBytes(firstModule, options.scanUnits)),
          worst_(worstScanTime(options.scanLineAt(options.line.baud), options.scanBauds,
                               options.scanUnits.size(), thinkTime_, replyBytes_)),
          left_(worst_), progress_(stderr, isatty(STDERR_FILENO) == 1),
          jsonProgress_(options.json && options.scanProgress) {}

    void announce() const {
        const qelsdk::LineSettings format = options_.scanLineAt(options_.line.baud);
        const std::size_t units = options_.scanUnits.size();
        const std::size_t rates = options_.scanBauds.size();
        (void)std::fprintf(
            stderr, "zarvell-io: scanning %zu unit%s at %zu rate%s (%s), at most %s\n", units,
            units == 1 ? "" : "s", rates, rates == 1 ? "" : "s", formatName(format).c_str(),
            durationAtMostText(static_cast<double>(worst_.count()) / 1e6).c_str());
    }

    // Every unit at one rate, on that rate's session (none: it could not be opened); false when
    // the scan ends here.
    bool atRate(int baud, qelsdk::Session* session) {
        if (!session) {
            fail();
            return false;
        }
        left_ = std::max(left_ - kOpenAllowance, qelsdk::Micros{0});
        qelsdk::Module& module = session->module();
        module.setResponseMargin(thinkTime_);
        const qelsdk::LineSettings line = options_.scanLineAt(baud);
        const qelsdk::Micros probeCost = probeTime(line, thinkTime_, replyBytes_);
        for (std::size_t i = 0; i < options_.scanUnits.size(); ++i) {
            const int unit = options_.scanUnits[i];
            if (stopAsked(baud, unit))
                return false;
            showProgress(baud, i);
            (void)probe(module, unit);
            left_ = std::max(left_ - probeCost, qelsdk::Micros{0});
            if (!takeAnswer(unit, line))
                return false;
        }
        return true;
    }

    // The exit status, after the finds as JSON or the summary.
    int finish() {
        progress_.clear();
        if (options_.json)
            (void)std::fputs(foundJson(found_).c_str(), stdout);
        if (failure_)
            return *failure_;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        (void)std::fprintf(stderr, "zarvell-io: %zu module%s found in %s\n", found_.size(),
                           found_.size() == 1 ? "" : "s", durationText(elapsed).c_str());
        // A find is a success, also when the scan was stopped after it.
        if (!found_.empty())
            return 0;
        if (!stopped_)
            (void)std::fprintf(stderr,
                               "zarvell-io: no module answered (check the wiring, the character "
                               "format and --probe-ms)\n");
        return 1;
    }

private:
    void fail() {
        progress_.clear();
        failure_ = reportLibraryFailure();
    }

    // Ctrl-C and SIGTERM are taken between exchanges, so none is cut in half and the port is
    // closed the ordinary way.
    bool stopAsked(int baud, int unit) {
        if (stop_.take() != service::Signal::Stop)
            return false;
        progress_.clear();
        (void)std::fprintf(stderr, "zarvell-io: scan stopped at %d baud, unit %d\n", baud, unit);
        stopped_ = true;
        return true;
    }

    void showProgress(int baud, std::size_t unitsDone) {
        const double done = 1.0 - static_cast<double>(left_.count()) /
                                      static_cast<double>(std::max<long long>(worst_.count(), 1));
        progress_.show(baud, unitsDone, options_.scanUnits.size(), done, left_);
        jsonProgress_.show(baud, unitsDone, options_.scanUnits.size(), done, left_);
    }

    // What the last probe's outcome means; false when the scan ends with it.
    bool takeAnswer(int unit, const qelsdk::LineSettings& line) {
        const qelsdk::Error& error = qelsdk::lastError();
        switch (classify(error.code)) {
        case ProbeResult::Answered:
            found_.push_back({unit, line});
            jsonProgress_.found(found_.back());
            if (!options_.json) {
                progress_.clear();
                std::printf("unit %d at %d baud %s\n", unit, line.baud, formatName(line).c_str());
                (void)std::fflush(stdout);
            }
            stopped_ = options_.scanFirst;
            return !stopped_;
        case ProbeResult::Silent:
            return true;
        case ProbeResult::Garbled:
            // Something is on the line but not understood: another character format, or a
            // module slower than the think time whose late reply met the next probe.
            progress_.clear();
            (void)std::fprintf(stderr, "zarvell-io: %d baud, unit %d: %s\n", line.baud, unit,
                               qelsdk::terminalText(error.message).c_str());
            return true;
        case ProbeResult::LineFailed:
            fail();
            return false;
        }
        return true;
    }

    const ToolOptions& options_;
    service::SignalWatch& stop_;
    const qelsdk::Micros thinkTime_;
    const int replyBytes_;
    const qelsdk::Micros worst_;
    qelsdk::Micros left_;
    ScanProgress progress_;
    JsonProgress jsonProgress_;
    std::vector<FoundModule> found_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<int> failure_;
    bool stopped_ = false; // by a stop signal, or at the first find with --first
};

} // namespace

int runScan(const ToolOptions& options) {
    service::SignalWatch stop(service::Signal::None);
    // The session at the first rate says where the units keep their values, as the port file and
    // --profile give them: the plan needs the longest probe reply before the scan starts.
    std::unique_ptr<qelsdk::Session> first = qelsdk::Session::open(
        options.scanLineAt(options.scanBauds.front()), options.sessionOptions());
    if (!first) {
        const int status = reportLibraryFailure();
        if (options.json)
            (void)std::fputs(foundJson({}).c_str(), stdout);
        return status;
    }
    BusScan scan(options, first->module(), stop);
    scan.announce();
    for (const int baud : options.scanBauds) {
        // Closed before the next rate's is opened.
        const std::unique_ptr<qelsdk::Session> session =
            first ? std::move(first)
                  : qelsdk::Session::open(options.scanLineAt(baud), options.sessionOptions());
        if (!scan.atRate(baud, session.get()))
            break;
    }
    return scan.finish();
}

} // namespace zarvell::io
