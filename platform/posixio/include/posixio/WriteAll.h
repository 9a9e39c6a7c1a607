// SPDX-License-Identifier: MIT
// Writing a whole buffer to a descriptor: write() (or send() to a socket) again and again until
// every byte has gone, shared by everything that puts frames on a line or a connection.
#ifndef POSIXIO_WRITE_ALL_H
#define POSIXIO_WRITE_ALL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include <sys/socket.h>
#include <unistd.h>

namespace posixio {

struct WriteAllResult {
    std::size_t bytes = 0; // written
    int error = 0;         // errno of the call that failed (EAGAIN: blocked, and given up); 0: all
};

enum class Descriptor {
    File,   // write()
    Socket, // send() with MSG_NOSIGNAL: a far end that has reset must not raise SIGPIPE
};

// Writes all of bytes, trying again after EINTR. When the descriptor takes nothing (EAGAIN, or no
// byte written), whenBlocked() says what to do: true when it has waited or made room and the
// write is to be tried again, false to give up. sendFlags are added to a socket's send().
template <typename WhenBlocked>
WriteAllResult writeAll(int fd, Descriptor kind, std::span<const std::uint8_t> bytes,
                        WhenBlocked&& whenBlocked, int sendFlags = 0) {
    WriteAllResult result;
    while (result.bytes < bytes.size()) {
        const std::uint8_t* from = bytes.data() + result.bytes;
        const std::size_t count = bytes.size() - result.bytes;
        const ssize_t n = kind == Descriptor::Socket
                              ? ::send(fd, from, count, MSG_NOSIGNAL | sendFlags)
                              : ::write(fd, from, count);
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            result.error = errno;
            return result;
        }
        if (!whenBlocked()) {
            result.error = EAGAIN;
            return result;
        }
    }
    return result;
}

// The same, giving up as soon as the descriptor would block: for a reader that is not waited for.
inline WriteAllResult writeAllOrGiveUp(int fd, Descriptor kind, std::span<const std::uint8_t> bytes,
                                       int sendFlags = 0) {
    return writeAll(
        fd, kind, bytes, [] { return false; }, sendFlags);
}

} // namespace posixio

#endif
