// SPDX-License-Identifier: MIT
#include "Listener.h"

#include <posixio/ErrnoText.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace zarvell::gateway {

Listener::~Listener() {
    if (fd_ >= 0)
        close(fd_);
}

namespace {

// The file systemd reads for an EnvironmentFile= pattern: a glob, in which a backslash quotes the
// character after it, so an instance escaped as dev-serial-by\x2did-... reads the file
// ...-dev-serial-byx2did-...
std::string globbedName(std::string_view pattern) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size())
            ++i;
        name += pattern[i];
    }
    return name;
}

// Two gateways on the default address is the usual case: say where the address is set. A unit
// passes its options file's EnvironmentFile= pattern (zarvell-gateway@.service).
std::string inUseAdvice(const char* option) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once at start, before any thread changes it
    const char* file = std::getenv("ZARVELL_GATEWAY_OPTIONS_FILE");
    const bool listen = std::string_view(option) == "--listen";
    if (file == nullptr || *file == '\0')
        return std::string("give this gateway its own ") + option;
    return std::string("give this line its own ") + (listen ? "LISTEN=" : "--metrics in OPTIONS=") +
           " in " + globbedName(file);
}

} // namespace

bool Listener::open(const NetAddress& address, std::string* error, const char* option) {
    auto failed = [&](const char* what) {
        if (errno == EADDRINUSE)
            *error = tcpUrl(address) +
                     ": address already in use (another gateway or program listens there); " +
                     inUseAdvice(option);
        else
            *error = std::string(what) + " " + hostPort(address) + ": " + posixio::errnoText(errno);
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return false;
    };
    fd_ = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return failed("cannot listen on");
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return failed("cannot bind");
    if (listen(fd_, 64) != 0)
        return failed("cannot listen on");
    bound_ = address;
    socklen_t length = sizeof bound_.storage;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound_.storage), &length);
    bound_.length = length;
    return true;
}

int Listener::accept(NetAddress* peer) const {
    peer->length = sizeof peer->storage;
    for (;;) {
        const int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer->storage), &peer->length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && errno == EINTR)
            continue;
        if (fd >= 0) {
            // Replies are small and each one is awaited: send them at once.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        return fd;
    }
}

} // namespace zarvell::gateway
