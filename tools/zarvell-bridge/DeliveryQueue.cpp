// SPDX-License-Identifier: MIT
#include "DeliveryQueue.h"

#include <algorithm>

namespace zarvell::bridge {

void DeliveryQueue::forget(std::list<OutMessage>::iterator at) {
    if (!at->key.empty())
        byKey_.erase(at->key);
    items_.erase(at);
}

void DeliveryQueue::push(OutMessage message) {
    const std::lock_guard lock(mutex_);
    if (!message.key.empty()) {
        if (const auto found = byKey_.find(message.key); found != byKey_.end())
            forget(found->second);
    }
    items_.push_back(std::move(message));
    if (!items_.back().key.empty())
        byKey_[items_.back().key] = std::prev(items_.end());
    // Keyed messages are at most a few per module, so the walk to the oldest event is short.
    while (items_.size() > limit_) {
        const auto oldestEvent = std::find_if(items_.begin(), items_.end(),
                                              [](const OutMessage& m) { return m.key.empty(); });
        if (oldestEvent == items_.end())
            break;
        items_.erase(oldestEvent);
        ++dropped_;
    }
}

void DeliveryQueue::putBack(OutMessage message) {
    const std::lock_guard lock(mutex_);
    if (!message.key.empty()) {
        // A newer one under the key supersedes it.
        if (byKey_.count(message.key))
            return;
    }
    items_.push_front(std::move(message));
    if (!items_.front().key.empty())
        byKey_[items_.front().key] = items_.begin();
}

std::optional<OutMessage> DeliveryQueue::pop() {
    const std::lock_guard lock(mutex_);
    if (items_.empty())
        return std::nullopt;
    OutMessage message = std::move(items_.front());
    if (!message.key.empty())
        byKey_.erase(message.key);
    items_.pop_front();
    return message;
}

void DeliveryQueue::drain(const std::function<bool()>& ready,
                          const std::function<Handed(OutMessage&)>& send) {
    {
        const std::lock_guard lock(mutex_);
        if (draining_) {
            again_ = true;
            return;
        }
        draining_ = true;
    }
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            again_ = false;
        }
        while (ready()) {
            std::optional<OutMessage> message = pop();
            if (!message)
                break;
            if (send(*message) == Handed::Later) {
                putBack(std::move(*message));
                break;
            }
        }
        // Whoever asked while this one was handing over (a window that opened, a message queued
        // after the last pop) is served by another round.
        const std::lock_guard lock(mutex_);
        if (!again_) {
            draining_ = false;
            return;
        }
    }
}

std::size_t DeliveryQueue::size() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

std::uint64_t DeliveryQueue::dropped() const {
    const std::lock_guard lock(mutex_);
    return dropped_;
}

std::uint64_t DeliveryQueue::takeNewlyDropped() {
    const std::lock_guard lock(mutex_);
    const std::uint64_t fresh = dropped_ - reported_;
    reported_ = dropped_;
    return fresh;
}

} // namespace zarvell::bridge
