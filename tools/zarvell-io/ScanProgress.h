// SPDX-License-Identifier: MIT
// The scan's one-line progress bar on standard error: the rate being tried, the units done and
// the time left at most. Drawn only when standard error is a terminal.
#ifndef ZARVELL_IO_SCAN_PROGRESS_H
#define ZARVELL_IO_SCAN_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace zarvell::io {

class ScanProgress {
public:
    ScanProgress(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
    ~ScanProgress() { clear(); }
    ScanProgress(const ScanProgress&) = delete;
    ScanProgress& operator=(const ScanProgress&) = delete;

    void show(int baud, std::size_t unitsDone, std::size_t unitsTotal, double fractionDone,
              std::chrono::microseconds left);
    // Takes the bar off the line, e.g. before a result is printed; the next show() redraws it.
    void clear();

private:
    std::FILE* out_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
    int lastBaud_ = 0;
};

} // namespace zarvell::io

#endif
