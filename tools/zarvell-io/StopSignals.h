// SPDX-License-Identifier: MIT
// Ctrl-C and SIGTERM for the commands that run until stopped: while a StopSignals lives the two
// signals are held back, so an exchange with the module is never cut in half, and they are taken
// between exchanges. The port is then closed the ordinary way.
#ifndef ZARVELL_IO_STOP_SIGNALS_H
#define ZARVELL_IO_STOP_SIGNALS_H

#include <chrono>
#include <signal.h>

namespace zarvellio {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until the deadline; true (at once) when a stop signal came.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool stopRequested() { return waitUntil({}); }

private:
    sigset_t stopSet_{};
    sigset_t previous_{};
    bool stopped_ = false;
};

} // namespace zarvellio

#endif
