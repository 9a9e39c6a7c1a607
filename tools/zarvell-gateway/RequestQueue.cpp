// SPDX-License-Identifier: MIT
#include "RequestQueue.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace zarvell::gateway {

RequestQueue::RequestQueue(int limit)
    : limit_(limit), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RequestQueue::~RequestQueue() {
    if (wake_ >= 0)
        close(wake_);
}

bool RequestQueue::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        int& count = outstanding_[job.client];
        if (count >= limit_)
            return false;
        ++count;
        waiting_[job.client].push_back(std::move(job));
    }
    changed_.notify_one();
    return true;
}

std::vector<std::uint8_t> RequestQueue::forget(ClientId client) {
    std::vector<std::uint8_t> units;
    std::lock_guard lock(mutex_);
    if (const auto it = waiting_.find(client); it != waiting_.end()) {
        for (const Job& job : it->second)
            units.push_back(job.request.unit);
        waiting_.erase(it);
    }
    outstanding_.erase(client);
    return units;
}

void RequestQueue::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

std::optional<Job> RequestQueue::next(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, until,
                             [this] { return stopping_ || interrupted_ || !waiting_.empty(); }) ||
        stopping_ || std::exchange(interrupted_, false))
        return std::nullopt;
    // The first client after the one served last, wrapping round.
    auto it = waiting_.upper_bound(lastServed_);
    if (it == waiting_.end())
        it = waiting_.begin();
    Job job = std::move(it->second.front());
    it->second.pop_front();
    lastServed_ = it->first;
    if (it->second.empty())
        waiting_.erase(it);
    return job;
}

void RequestQueue::answer(Answer answer) {
    {
        std::lock_guard lock(mutex_);
        const auto it = outstanding_.find(answer.client);
        if (it == outstanding_.end())
            return; // the client has gone
        --it->second;
        answers_.push_back(std::move(answer));
    }
    const std::uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void RequestQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool RequestQueue::stopped() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::vector<Answer> RequestQueue::takeAnswers() {
    std::uint64_t count = 0;
    while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

bool RequestQueue::hasAnswers() {
    std::lock_guard lock(mutex_);
    return !answers_.empty();
}

} // namespace zarvell::gateway
