// SPDX-License-Identifier: MIT
#include "ModbusClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zarvell::gateway::test {

namespace {

constexpr int kSafetyTimeoutMs = 10'000;

} // namespace

ModbusClient::ModbusClient(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

ModbusClient::~ModbusClient() {
    if (fd_ >= 0)
        close(fd_);
}

std::string ModbusClient::localAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

void ModbusClient::sendRaw(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void ModbusClient::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

void ModbusClient::send(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    const std::size_t length = pdu.size() + 1;
    Bytes frame{static_cast<std::uint8_t>(transaction >> 8),
                static_cast<std::uint8_t>(transaction & 0xFF),
                0,
                0,
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length & 0xFF),
                unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    sendRaw(frame);
}

bool ModbusClient::fill(std::size_t count) {
    while (pending_.size() < count) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, kSafetyTimeoutMs) <= 0)
            return false;
        std::uint8_t buffer[1024];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending_.insert(pending_.end(), buffer, buffer + n);
    }
    return true;
}

std::optional<TcpReply> ModbusClient::receive() {
    if (!fill(7))
        return std::nullopt;
    const std::size_t length = (std::size_t{pending_[4]} << 8) | pending_[5];
    if (length < 1 || !fill(6 + length))
        return std::nullopt;
    TcpReply reply;
    reply.transaction = static_cast<std::uint16_t>((pending_[0] << 8) | pending_[1]);
    reply.unit = pending_[6];
    reply.pdu.assign(pending_.begin() + 7, pending_.begin() + static_cast<long>(6 + length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(6 + length));
    return reply;
}

bool ModbusClient::closedByPeer() {
    for (;;) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, kSafetyTimeoutMs) <= 0)
            return false;
        std::uint8_t buffer[256];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            continue; // a reply that came before the close
        return true;
    }
}

std::optional<TcpReply> ModbusClient::call(std::uint16_t transaction, std::uint8_t unit,
                                           const Bytes& pdu) {
    send(transaction, unit, pdu);
    return receive();
}

Bytes readCoils(std::uint16_t start, std::uint16_t count) {
    return {0x01, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
}

Bytes writeCoils(std::uint16_t start, std::uint16_t count, std::uint8_t bits) {
    return {0x0F,
            static_cast<std::uint8_t>(start >> 8),
            static_cast<std::uint8_t>(start & 0xFF),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count & 0xFF),
            1,
            bits};
}

Bytes writeCoil(std::uint16_t address, bool on) {
    return {0x05, static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(on ? 0xFF : 0), 0};
}

Bytes exceptionPdu(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

} // namespace zarvell::gateway::test
