// SPDX-License-Identifier: MIT
// A TCP connection to a gateway or device server, made with a deadline: the connect does not
// block, so an address that never answers fails in time. The library only connects; it never
// listens.
#ifndef QELSDK_TCP_CONNECTION_H
#define QELSDK_TCP_CONNECTION_H

#include "ErrorRecord.h"
#include "NetworkTarget.h"
#include "Transport.h"

#include <memory>

namespace qelsdk::detail {

class TcpConnection {
public:
    // The connection, or why there is none ("connection refused", "no answer") naming HOST:PORT.
    static Outcome<std::unique_ptr<TcpConnection>> open(const NetworkTarget& target,
                                                        Clock::time_point deadline);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    TcpConnection(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    int fd_;
    std::string name_;
};

} // namespace qelsdk::detail

#endif
