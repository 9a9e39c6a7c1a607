// SPDX-License-Identifier: MIT
// The clock the log's repeat windows run on, replaceable so that a test can move a minute on
// without waiting for it.
#ifndef ZARVELL_SERVICE_LOG_CLOCK_H
#define ZARVELL_SERVICE_LOG_CLOCK_H

#include <chrono>
#include <functional>

namespace service {

using LogTime = std::chrono::steady_clock::time_point;

// An empty function puts the steady clock back.
void setLogClock(std::function<LogTime()> clock);

// Ends the repeat windows that are over by the clock now, as the log's thread does by itself when
// the real clock gets there: their summaries are queued.
void endLogWindows();

} // namespace service

#endif
