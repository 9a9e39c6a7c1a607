// SPDX-License-Identifier: MIT
#include "EchoRelay.h"

#include <system_error>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace diosim {

namespace {

// Writes all of it unless the far end does not take it; a line does not wait for its listener.
void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

} // namespace

EchoRelay::~EchoRelay() {
    join();
}

bool EchoRelay::start(int line, int stopFd, std::string* error) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_.data()) != 0) {
        if (error) {
            *error = std::string("socketpair: ") + std::generic_category().message(errno);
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
        writeAll(line, buffer, static_cast<std::size_t>(n));
        writeAll(pair_[0], buffer, static_cast<std::size_t>(n));
    }
}

} // namespace diosim
