// The handles uart_Open gives out. Numbers are small and positive, never -1, and a just-closed
// number is not handed out again at once (the counter moves on and wraps, skipping open ones).
// A call holds its session's lock, so two threads on one handle take turns on the wire, and a
// close during a call waits for nothing: the session lives until the call ends.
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
    std::unique_ptr<Session> session;
    std::mutex busy;
};

class HandleTable {
public:
    static constexpr std::int32_t kMaxHandle = 0xFFFF;

    std::int32_t add(std::unique_ptr<Session> session); // -1 when full
    std::shared_ptr<OpenSession> find(std::int32_t handle) const;
    void remove(std::int32_t handle);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::shared_ptr<OpenSession>> open_;
    std::int32_t next_ = 1;
};

HandleTable& handles();

} // namespace qelsdk::detail

#endif
