// SPDX-License-Identifier: MIT
// The listening socket of a simulator served over TCP, bound to the one address it was given.
#ifndef DIOSIM_TCP_LISTENER_H
#define DIOSIM_TCP_LISTENER_H

#include <cstdint>
#include <string>

#include <diosim/ListenAddress.h>

namespace zarvell::sim {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    bool open(const ListenAddress& address, std::string* error);
    void close();

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; } // the one bound, also when 0 was asked for
    // The next client, non-blocking and close-on-exec; -1 when none is waiting.
    int accept() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace zarvell::sim

#endif
