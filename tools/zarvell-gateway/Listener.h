// SPDX-License-Identifier: MIT
// A listening TCP socket on one numeric address (port 0 picks a free one).
#ifndef ZARVELL_GATEWAY_LISTENER_H
#define ZARVELL_GATEWAY_LISTENER_H

#include "NetAddress.h"

#include <optional>
#include <string>

namespace zarvell::gateway {

class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // option: the one that gave the address, named in the advice when another program holds it.
    bool open(const NetAddress& address, std::string* error, const char* option = "--listen");
    int fd() const { return fd_; }
    const NetAddress& bound() const { return bound_; }
    // A new connection, non-blocking, with its peer; -1 when none is waiting.
    int accept(NetAddress* peer) const;

private:
    int fd_ = -1;
    NetAddress bound_;
};

} // namespace zarvell::gateway

#endif
