// SPDX-License-Identifier: MIT
#include "EchoRelay.h"

#include <posixio/ErrnoText.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <posixio/WriteAll.h>

namespace zarvell::sim {

EchoRelay::~EchoRelay() {
    join();
}

bool EchoRelay::start(int line, int stopFd, std::string* error) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_.data()) != 0) {
        if (error) {
            *error = std::string("socketpair: ") + posixio::errnoText(errno);
        }
        return false;
    }
    thread_ = std::thread([this, line, stopFd] { relay(line, stopFd); });
    return true;
}

void EchoRelay::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int& fd : pair_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void EchoRelay::relay(int line, int stopFd) {
    std::uint8_t buffer[512];
    for (;;) {
        pollfd fds[2] = {{line, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const ssize_t n = read(line, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return;
        }
        // A line does not wait for its listener: what is not taken now is lost.
        const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
        (void)posixio::writeAllOrGiveUp(line, posixio::Descriptor::File, got);
        (void)posixio::writeAllOrGiveUp(pair_[0], posixio::Descriptor::Socket, got);
    }
}

} // namespace zarvell::sim
