// SPDX-License-Identifier: MIT
// At most one line per key (a topic) in each period, so that what the broker keeps refusing, at
// every state or every reconnect, is said once an hour rather than at each message. The keys are
// bounded: past the limit the keys are forgotten after their period, and keys that still do not
// fit share one line a period between them.
#ifndef ZARVELL_BRIDGE_LOG_LIMITER_H
#define ZARVELL_BRIDGE_LOG_LIMITER_H

#include <chrono>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zarvell::bridge {

class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogLimiter(Clock::duration period = std::chrono::hours(1), std::size_t keys = 1024)
        : period_(period), keys_(keys) {}

    // true when a line about key may be written at now; it then counts as written.
    bool allow(const std::string& key, Clock::time_point now = Clock::now()) {
        const std::lock_guard lock(mutex_);
        return due(key, now);
    }

private:
    bool due(const std::string& key, Clock::time_point now) {
        const auto found = last_.find(key);
        if (found != last_.end()) {
            if (now - found->second < period_)
                return false;
            found->second = now;
            return true;
        }
        if (last_.size() >= keys_) {
            for (auto it = last_.begin(); it != last_.end();)
                it = now - it->second >= period_ ? last_.erase(it) : std::next(it);
        }
        if (last_.size() < keys_) {
            last_.emplace(key, now);
            return true;
        }
        if (overflowSaid_ && now - overflowAt_ < period_)
            return false;
        overflowSaid_ = true;
        overflowAt_ = now;
        return true;
    }

    std::mutex mutex_;
    Clock::duration period_;
    std::size_t keys_;
    std::unordered_map<std::string, Clock::time_point> last_;
    bool overflowSaid_ = false;
    Clock::time_point overflowAt_{};
};

} // namespace zarvell::bridge

#endif
