// SPDX-License-Identifier: MIT
// The line's own thread: takes the waiting requests one at a time, passes each to its unit
// through the library's core and hands the reply (or the gateway's exception) back. It answers
// for absent units and for a lost line without touching the line, opens a lost line again about
// once a second, and closes and opens it again when asked (SIGHUP).
#ifndef ZARVELL_GATEWAY_LINE_WORKER_H
#define ZARVELL_GATEWAY_LINE_WORKER_H

#include "Metrics.h"
#include "RequestQueue.h"
#include "UnitHealth.h"

#include "qelsdk/ConnectionString.h"
#include "qelsdk/RawExchange.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace zarvell::gateway {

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
    // From any thread: the line is closed (its terminal settings put back) and opened again,
    // with the port file and profiles read afresh, before the next request.
    void reopen();

private:
    enum class State {
        Open, // line_ serves requests
        Lost, // no line: requests are answered at once; it is tried again at nextReopen_
    };

    std::vector<std::uint8_t> serve(const ClientRequest& request);
    std::vector<std::uint8_t> broadcast(const ClientRequest& request);
    std::vector<std::uint8_t> passOn(const ClientRequest& request);
    std::vector<std::uint8_t> answerOurselves(const ClientRequest& request, std::uint8_t code);
    void lose(const std::string& why);
    // Opens the line; from Lost to Open when it is there. Every unit starts afresh.
    bool openLine();
    void reopenNow();

    qelsdk::LineSettings settings_;
    LinePolicy policy_;
    UnitHealth health_;
    RequestQueue& queue_;
    Metrics& metrics_;
    State state_ = State::Lost;
    std::unique_ptr<qelsdk::RawExchange> line_; // while Open
    std::string description_;
    std::chrono::steady_clock::time_point nextReopen_{};
    std::atomic<bool> reopenAsked_{false};
};

} // namespace zarvell::gateway

#endif
