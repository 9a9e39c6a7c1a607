// SPDX-License-Identifier: MIT
// What the gateway counts for the people who keep the line running, rendered in the Prometheus
// text format. Every request a client sends is counted once for its unit, and once more by how it
// ended, so that the outcomes add up to the requests (but for those still on their way). Updated
// by both threads.
#ifndef ZARVELL_GATEWAY_METRICS_H
#define ZARVELL_GATEWAY_METRICS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zarvell::gateway {

enum class UnitEvent {
    Request,   // a request came from a client
    Reply,     // ended: the unit replied (an exception reply included)
    NoReply,   // ended: nothing by the deadline
    Damaged,   // ended: something came, but no whole reply
    Broadcast, // ended: sent to every unit, no reply awaited
    Dropped,   // ended: its client left before it reached the line
    Exception, // of the replies, those that were exceptions (not an outcome of its own)
};

// Why the gateway closed a client's connection.
enum class DropReason { NotModbus, Stalled, Idle, MadeRoom, SlowReader, WriteFailed };

class Metrics {
public:
    void count(int unit, UnitEvent event);
    // A request the gateway answered itself, without a line exchange, with this exception code.
    void countAnswered(int unit, std::uint8_t code);
    void setAbsent(int unit, bool absent);
    void clearAbsent();
    void setLineUp(bool up);
    void countReopen();
    void addBusy(std::chrono::nanoseconds time);
    void setClients(int connected);
    void countRefused();
    void countDropped(DropReason reason);
    // Secure listeners: handshakes made (full or resumed with a ticket), connections refused in
    // the handshake by why, and each role's requests and those outside its rights.
    void countHandshake(bool resumed);
    void countTlsRefused(const std::string& reason);
    void countRoleRequest(const std::string& role);
    void countRoleRefused(const std::string& role);

    // Extra lines appended to the page (the logger's counts), read at each render.
    void setExtra(std::function<std::string()> extra);

    std::string render() const;

private:
    struct Unit {
        std::uint64_t requests = 0, replies = 0, noReplies = 0, exceptions = 0, damaged = 0,
                      broadcasts = 0, dropped = 0;
        std::map<std::uint8_t, std::uint64_t> answered; // by exception code
        bool absent = false;
    };

    mutable std::mutex mutex_;
    std::map<int, Unit> units_;
    bool lineUp_ = false;
    std::uint64_t reopens_ = 0;
    std::chrono::nanoseconds busy_{};
    int clients_ = 0;
    std::uint64_t refused_ = 0;
    std::map<DropReason, std::uint64_t> dropped_;
    std::uint64_t fullHandshakes_ = 0;
    std::uint64_t resumedHandshakes_ = 0;
    std::map<std::string, std::uint64_t> tlsRefused_;
    struct RoleCounts {
        std::uint64_t requests = 0, refused = 0;
    };
    std::map<std::string, RoleCounts> roles_;
    std::function<std::string()> extra_;
};

} // namespace zarvell::gateway

#endif
