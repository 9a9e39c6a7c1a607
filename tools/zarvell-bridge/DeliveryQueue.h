// SPDX-License-Identifier: MIT
// What the bridge has to publish and has not yet handed to the broker, in order. Bounded: past the
// limit the oldest event (or command answer) goes and is counted. A message with a key (a module's
// state or availability, a discovery entry) replaces the one waiting under the same key and is
// never dropped, so the latest state of every module always gets through.
#ifndef ZARVELL_BRIDGE_DELIVERY_QUEUE_H
#define ZARVELL_BRIDGE_DELIVERY_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zarvell::bridge {

struct OutMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::string key;                        // empty: an event, dropped first when over the limit
    std::optional<std::string> correlation; // MQTT 5 correlation data of the request answered
};

// What a sender did with a message handed to it.
enum class Handed {
    Taken,   // on its way
    Dropped, // never deliverable (a topic the client refuses): forgotten
    Later,   // not now: it goes back to the front and the hand-over stops
};

class DeliveryQueue {
public:
    explicit DeliveryQueue(std::size_t limit) : limit_(limit) {}

    void push(OutMessage message);
    // Back at the front, as it was before pop: for a message the client could not take.
    void putBack(OutMessage message);
    std::optional<OutMessage> pop();
    // Hands the messages to send in the order they were queued, while ready() says so. One
    // caller hands over at a time: a call that finds another under way leaves its work to that
    // one and returns at once, and the one under way goes on until nothing is left. So a message
    // taken from the queue is always handed over before the next one is taken, whichever thread
    // queued it, and no caller waits for another (send may call drain again itself).
    void drain(const std::function<bool()>& ready, const std::function<Handed(OutMessage&)>& send);

    std::size_t size() const;
    std::uint64_t dropped() const;
    // The events dropped since the last call: the count to report.
    std::uint64_t takeNewlyDropped();

private:
    void forget(std::list<OutMessage>::iterator at);

    mutable std::mutex mutex_;
    std::size_t limit_;
    std::list<OutMessage> items_;
    std::unordered_map<std::string, std::list<OutMessage>::iterator> byKey_;
    std::uint64_t dropped_ = 0;
    std::uint64_t reported_ = 0;
    bool draining_ = false; // a drain is handing over
    bool again_ = false;    // another drain was asked for meanwhile
};

} // namespace zarvell::bridge

#endif
