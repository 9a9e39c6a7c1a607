// SPDX-License-Identifier: MIT
// What the bridge has to publish and has not yet handed to the broker, in order. Bounded: past the
// limit the oldest event (or command answer) goes and is counted. A message with a key (a module's
// state or availability, a discovery entry) replaces the one waiting under the same key and is
// never dropped, so the latest state of every module always gets through.
#ifndef ZARVELL_BRIDGE_DELIVERY_QUEUE_H
#define ZARVELL_BRIDGE_DELIVERY_QUEUE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zarvellbridge {

struct OutMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::string key;                        // empty: an event, dropped first when over the limit
    std::optional<std::string> correlation; // MQTT 5 correlation data of the request answered
};

class DeliveryQueue {
public:
    explicit DeliveryQueue(std::size_t limit) : limit_(limit) {}

    void push(OutMessage message);
    // Back at the front, as it was before pop: for a message the client could not take.
    void putBack(OutMessage message);
    std::optional<OutMessage> pop();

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
};

} // namespace zarvellbridge

#endif
