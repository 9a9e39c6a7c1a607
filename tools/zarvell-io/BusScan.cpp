// SPDX-License-Identifier: MIT
#include "BusScan.h"

#include "Clock.h"
#include "Failure.h"
#include <modulevalues/JsonText.h>
#include "ScanProgress.h"
#include "ScanTiming.h"

#include "qelsdk/Error.h"
#include "qelsdk/Session.h"

#include "qelsdk/TerminalText.h"

#include <QELSDK.h>
#include <service/Signals.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace zarvellio {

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

} // namespace

int runScan(const ToolOptions& options) {
    // Ctrl-C and SIGTERM are taken between exchanges, so none is cut in half and the port is
    // closed the ordinary way.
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
    const qelsdk::Micros thinkTime = std::chrono::milliseconds(options.probeMarginMs);
    const qelsdk::LineSettings format = options.scanLineAt(options.line.baud);
    const std::size_t unitCount = options.scanUnits.size();
    const int replyBytes = probeReplyBytes(first->module(), options.scanUnits);
    const qelsdk::Micros worst =
        worstScanTime(format, options.scanBauds, unitCount, thinkTime, replyBytes);
    (void)std::fprintf(stderr, "zarvell-io: scanning %zu unit%s at %zu rate%s (%s), at most %s\n",
                       unitCount, unitCount == 1 ? "" : "s", options.scanBauds.size(),
                       options.scanBauds.size() == 1 ? "" : "s", formatName(format).c_str(),
                       durationAtMostText(static_cast<double>(worst.count()) / 1e6).c_str());

    ScanProgress progress(stderr, isatty(STDERR_FILENO) == 1);
    JsonProgress jsonProgress(options.json && options.scanProgress);
    std::vector<FoundModule> found;
    qelsdk::Micros left = worst;
    const auto started = std::chrono::steady_clock::now();
    int status = -1;
    bool stopped = false; // by a stop signal, or at the first find with --first

    for (const int baud : options.scanBauds) {
        const qelsdk::LineSettings line = options.scanLineAt(baud);
        // Closed before the next rate's is opened.
        const std::unique_ptr<qelsdk::Session> session =
            first ? std::move(first) : qelsdk::Session::open(line, options.sessionOptions());
        if (!session) {
            progress.clear();
            status = reportLibraryFailure();
            break;
        }
        left = std::max(left - kOpenAllowance, qelsdk::Micros{0});
        qelsdk::Module& module = session->module();
        module.setResponseMargin(thinkTime);
        const qelsdk::Micros probeCost = probeTime(line, thinkTime, replyBytes);
        for (std::size_t i = 0; i < unitCount && status < 0 && !stopped; ++i) {
            if (stop.take() == service::Signal::Stop) {
                progress.clear();
                (void)std::fprintf(stderr, "zarvell-io: scan stopped at %d baud, unit %d\n", baud,
                                   options.scanUnits[i]);
                stopped = true;
                break;
            }
            const double done =
                1.0 - static_cast<double>(left.count()) /
                          static_cast<double>(std::max<long long>(worst.count(), 1));
            progress.show(baud, i, unitCount, done, left);
            jsonProgress.show(baud, i, unitCount, done, left);
            const int unit = options.scanUnits[i];
            (void)probe(module, unit);
            left = std::max(left - probeCost, qelsdk::Micros{0});
            const qelsdk::Error& error = qelsdk::lastError();
            switch (classify(error.code)) {
            case ProbeResult::Answered:
                found.push_back({unit, line});
                jsonProgress.found(found.back());
                if (!options.json) {
                    progress.clear();
                    std::printf("unit %d at %d baud %s\n", unit, baud, formatName(line).c_str());
                    (void)std::fflush(stdout);
                }
                stopped = options.scanFirst;
                break;
            case ProbeResult::Silent:
                break;
            case ProbeResult::Garbled:
                // Something is on the line but not understood: another character format, or a
                // module slower than the think time whose late reply met the next probe.
                progress.clear();
                (void)std::fprintf(stderr, "zarvell-io: %d baud, unit %d: %s\n", baud, unit,
                                   qelsdk::terminalText(error.message).c_str());
                break;
            case ProbeResult::LineFailed:
                progress.clear();
                status = reportLibraryFailure();
                break;
            }
        }
        if (status >= 0 || stopped)
            break;
    }
    progress.clear();

    if (options.json)
        (void)std::fputs(foundJson(found).c_str(), stdout);
    if (status >= 0)
        return status;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    (void)std::fprintf(stderr, "zarvell-io: %zu module%s found in %s\n", found.size(),
                       found.size() == 1 ? "" : "s", durationText(elapsed).c_str());
    // A find is a success, also when the scan was stopped after it.
    if (found.empty()) {
        if (!stopped)
            (void)std::fprintf(stderr,
                               "zarvell-io: no module answered (check the wiring, the character "
                               "format and --probe-ms)\n");
        return 1;
    }
    return 0;
}

} // namespace zarvellio
