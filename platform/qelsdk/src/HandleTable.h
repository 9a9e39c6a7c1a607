// SPDX-License-Identifier: MIT
// The handles uart_Open gives out. Numbers are small and positive, never -1, and a just-closed
// number is not handed out again at once (the counter moves on and wraps, skipping open ones).
// A call holds its session's lock, so two threads on one handle take turns on the wire. A close
// takes the handle out of the table, waits for a call in progress to end, and closes the port
// itself before it returns; a call that found the handle just before fails as an invalid handle.
#ifndef QELSDK_HANDLE_TABLE_H
#define QELSDK_HANDLE_TABLE_H

#include "qelsdk/Session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qelsdk::detail {

struct OpenSession {
    explicit OpenSession(std::unique_ptr<Session> s) : session(std::move(s)) {}
    std::mutex busy;
    std::unique_ptr<Session> session; // guarded by busy; null once closed
};

class HandleTable {
public:
    static constexpr std::int32_t kMaxHandle = 0xFFFF;

    std::int32_t add(std::unique_ptr<Session> session); // -1 when full
    std::shared_ptr<OpenSession> find(std::int32_t handle) const;
    // Returns once the port is closed (after a call in progress on another thread has ended).
    void remove(std::int32_t handle);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::shared_ptr<OpenSession>> open_;
    std::int32_t next_ = 1;
};

HandleTable& handles();

} // namespace qelsdk::detail

#endif
