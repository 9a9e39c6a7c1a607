// SPDX-License-Identifier: MIT
// For the tests' scripted servers: a listening socket on 127.0.0.1 at a free port, and a pipe whose
// read end becomes readable when the test asks the serving thread to stop.
#ifndef QELSDK_TESTS_LOOPBACK_LISTENER_H
#define QELSDK_TESTS_LOOPBACK_LISTENER_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk::test {

class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    }
    ~LoopbackListener() {
        close(fd_);
        close(stop_[0]);
        close(stop_[1]);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }
    // Readable once askToStop() was called.
    int stopFd() const { return stop_[0]; }
    void askToStop() const {
        const char byte = 1;
        (void)!write(stop_[1], &byte, 1);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
};

} // namespace qelsdk::test

#endif
