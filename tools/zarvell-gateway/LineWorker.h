// SPDX-License-Identifier: MIT
// The line's own thread: takes the waiting requests one at a time, passes each to its unit
// through the library's core and hands the reply (or the gateway's exception) back. It answers
// for absent units and for a lost line without touching the line, and opens a lost line again
// about once a second.
#ifndef ZARVELL_GATEWAY_LINE_WORKER_H
#define ZARVELL_GATEWAY_LINE_WORKER_H

#include "Metrics.h"
#include "RequestQueue.h"
#include "UnitHealth.h"

#include "qelsdk/LineSettings.h"
#include "qelsdk/RawExchange.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace gateway {

struct LinePolicy {
    std::chrono::milliseconds reopenEvery{1000};
    std::chrono::microseconds turnaround{100000}; // after a broadcast
};

class LineWorker {
public:
    LineWorker(qelsdk::LineSettings line, LinePolicy policy, HealthPolicy health,
               RequestQueue& queue, Metrics& metrics);
    ~LineWorker();
    LineWorker(const LineWorker&) = delete;
    LineWorker& operator=(const LineWorker&) = delete;

    // The first try, before the gateway says it is listening. False when the line is not there
    // (the gateway goes on and tries again).
    bool open();
    // "/dev/ttyUSB0, 9600 8N1", or why the line is unavailable.
    const std::string& description() const { return description_; }

    void run(); // until the queue stops

private:
    std::vector<std::uint8_t> serve(const ClientRequest& request);
    std::vector<std::uint8_t> broadcast(const ClientRequest& request);
    std::vector<std::uint8_t> passOn(const ClientRequest& request);
    void lose(const std::string& why);
    void tryReopen();

    qelsdk::LineSettings settings_;
    LinePolicy policy_;
    UnitHealth health_;
    RequestQueue& queue_;
    Metrics& metrics_;
    std::unique_ptr<qelsdk::RawExchange> line_;
    std::string description_;
    std::chrono::steady_clock::time_point nextReopen_{};
};

} // namespace gateway

#endif
