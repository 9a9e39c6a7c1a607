// SPDX-License-Identifier: MIT
#include "Transport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <posixio/WriteAll.h>

namespace qelsdk::detail {

namespace {

// poll() with the time left until `until`, rounded up to whole microseconds so that a wait never
// ends before its moment; 0 when that moment has passed.
int pollUntil(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left = until - Clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns > 0 ? ns / 1'000'000'000 : 0),
                            static_cast<long>(ns > 0 ? ns % 1'000'000'000 : 0)};
        pollfd pfd{fd, events, 0};
        const int ready = ppoll(&pfd, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -errno;
        if (ready == 0)
            return 0;
        if ((pfd.revents & POLLNVAL) != 0)
            return -EBADF;
        return 1; // readable, writable, or hung up: the read or write tells which
    }
}

} // namespace

DescriptorTransport::DescriptorTransport(int fd, std::string name)
    : fd_(fd), name_(std::move(name)) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    struct stat info {};
    socket_ = fstat(fd_, &info) == 0 && S_ISSOCK(info.st_mode);
}

DescriptorTransport::DescriptorTransport(int fd, std::string name, Opened opened)
    : fd_(fd), name_(std::move(name)), socket_(opened == Opened::Socket) {}

IoResult DescriptorTransport::write(std::span<const std::uint8_t> bytes,
                                    Clock::time_point deadline) {
    int waitError = 0; // 0 when the deadline is what stopped the wait
    const auto wrote = posixio::writeAll(
        fd_, socket_ ? posixio::Descriptor::Socket : posixio::Descriptor::File, bytes, [&] {
            const int ready = pollUntil(fd_, POLLOUT, deadline);
            waitError = ready < 0 ? -ready : 0;
            return ready > 0;
        });
    IoResult result;
    result.bytes = wrote.bytes;
    result.error = wrote.error == EAGAIN ? waitError : wrote.error;
    return result;
}

IoResult DescriptorTransport::read(std::span<std::uint8_t> into, Clock::time_point until) {
    IoResult result;
    for (;;) {
        // Waiting first: on a line bytes are mostly still to come, and poll then read is one
        // system call fewer than a read that finds nothing.
        const int ready = pollUntil(fd_, POLLIN, until);
        if (ready < 0) {
            result.error = -ready;
            return result;
        }
        if (ready == 0)
            return result;
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n > 0) {
            result.bytes = static_cast<std::size_t>(n);
            return result;
        }
        if (n == 0) {
            // End of stream: the far end of a socket closed, or a terminal hung up.
            result.error = ECONNRESET;
            return result;
        }
        if (errno != EINTR && errno != EAGAIN) {
            result.error = errno;
            return result;
        }
    }
}

std::size_t DescriptorTransport::discardInput() {
    // Only what is there now: a far end that keeps sending must not hold the caller here.
    int waiting = 0;
    const std::size_t limit = ioctl(fd_, FIONREAD, &waiting) == 0
                                  ? static_cast<std::size_t>(std::max(waiting, 0))
                                  : 65536;
    std::uint8_t sink[256];
    std::size_t discarded = 0;
    while (discarded < limit) {
        const ssize_t n = ::read(fd_, sink, std::min(sizeof sink, limit - discarded));
        if (n > 0) {
            discarded += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return discarded;
}

} // namespace qelsdk::detail
