// SPDX-License-Identifier: MIT
#include "ScanProgress.h"

#include <algorithm>
#include <string>

namespace zarvell::io {

namespace {
constexpr int kBarWidth = 24;
constexpr std::chrono::milliseconds kRedrawEvery{100}; // a terminal need not draw each probe
} // namespace

void ScanProgress::show(int baud, std::size_t unitsDone, std::size_t unitsTotal,
                        double fractionDone, std::chrono::microseconds left) {
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && baud == lastBaud_ && now - lastDrawn_ < kRedrawEvery)
        return;
    lastDrawn_ = now;
    lastBaud_ = baud;
    const int filled = std::clamp(static_cast<int>(fractionDone * kBarWidth), 0, kBarWidth);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    const long long seconds = (left.count() + 999'999) / 1'000'000;
    (void)std::fprintf(out_, "\r\033[K[%s] %6d baud  units %zu/%zu  at most %lld:%02lld left",
                       bar.c_str(), baud, unitsDone, unitsTotal, seconds / 60, seconds % 60);
    (void)std::fflush(out_);
    drawn_ = true;
}

void ScanProgress::clear() {
    if (!drawn_)
        return;
    (void)std::fputs("\r\033[K", out_);
    (void)std::fflush(out_);
    drawn_ = false;
}

} // namespace zarvell::io
