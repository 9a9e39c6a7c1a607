// SPDX-License-Identifier: MIT
// What the gateway counts for the people who keep the line running, rendered in the Prometheus
// text format. Updated by the line thread, read by the network thread.
#ifndef ZARVELL_GATEWAY_METRICS_H
#define ZARVELL_GATEWAY_METRICS_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace gateway {

enum class UnitEvent { Request, Reply, NoReply, Exception, Damaged };

class Metrics {
public:
    void count(int unit, UnitEvent event);
    void setAbsent(int unit, bool absent);
    void setLineUp(bool up);
    void countReopen();
    void addBusy(std::chrono::nanoseconds time);
    void setClients(int connected);
    void countRefused();

    std::string render() const;

private:
    struct Unit {
        std::uint64_t requests = 0, replies = 0, noReplies = 0, exceptions = 0, damaged = 0;
        bool absent = false;
    };

    mutable std::mutex mutex_;
    std::map<int, Unit> units_;
    bool lineUp_ = false;
    std::uint64_t reopens_ = 0;
    std::chrono::nanoseconds busy_{};
    int clients_ = 0;
    std::uint64_t refused_ = 0;
};

} // namespace gateway

#endif
