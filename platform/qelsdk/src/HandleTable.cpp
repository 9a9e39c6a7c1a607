// SPDX-License-Identifier: MIT
#include "HandleTable.h"

namespace qelsdk::detail {

std::int32_t HandleTable::add(std::unique_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    for (std::int32_t tries = 0; tries < kMaxHandle; ++tries) {
        const std::int32_t handle = next_;
        next_ = next_ == kMaxHandle ? 1 : next_ + 1;
        if (!open_.contains(handle)) {
            open_.emplace(handle, std::make_shared<OpenSession>(std::move(session)));
            return handle;
        }
    }
    return -1;
}

std::shared_ptr<OpenSession> HandleTable::find(std::int32_t handle) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
}

void HandleTable::remove(std::int32_t handle) {
    std::shared_ptr<OpenSession> closing;
    {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end())
            return;
        closing = std::move(it->second);
        open_.erase(it);
    }
    // Wait for a call in progress on another thread, then close here and now, outside the
    // table's lock: the call's own reference must not be what closes the port later.
    std::unique_ptr<Session> session;
    {
        std::lock_guard wait(closing->busy);
        session = std::move(closing->session);
    }
    session.reset();
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}

} // namespace qelsdk::detail
