// SPDX-License-Identifier: MIT
#include "TcpListener.h"

#include <posixio/ErrnoText.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvell::sim {

TcpListener::~TcpListener() {
    close();
}

bool TcpListener::open(const ListenAddress& address, std::string* error) {
    close();
    auto failed = [&](const char* what) {
        if (error) {
            *error = std::string(what) + " " + address.host + ":" + std::to_string(address.port) +
                     ": " + posixio::errnoText(errno);
        }
        close();
        return false;
    };
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        return failed("socket");
    }
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // a restart may reuse the port
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(address.port);
    if (inet_pton(AF_INET, address.host.c_str(), &where.sin_addr) != 1) {
        errno = EINVAL;
        return failed("address");
    }
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        return failed("bind");
    }
    // One client is served at a time; those after it wait in the backlog until it leaves.
    if (listen(fd_, 4) != 0) {
        return failed("listen");
    }
    socklen_t size = sizeof where;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        return failed("getsockname");
    }
    port_ = ntohs(where.sin_port);
    return true;
}

void TcpListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    port_ = 0;
}

int TcpListener::accept() const {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) {
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // replies are small
    }
    return client;
}

} // namespace zarvell::sim
