// SPDX-License-Identifier: MIT
#include "FakeSlave.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk::test {

namespace {

void openStopPipe(int (&fds)[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
}

} // namespace

FakeSlave::FakeSlave() {
    openStopPipe(stopPipe_);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    libraryFd_ = fds[0];
    slaveFd_ = fds[1];
    thread_ = std::thread([this] { serve(); });
}

FakeSlave::FakeSlave(int borrowedFd, Echoing echo)
    : slaveFd_(borrowedFd), ownsSlaveFd_(false), echo_(echo) {
    openStopPipe(stopPipe_);
    thread_ = std::thread([this] { serve(); });
}

FakeSlave::FakeSlave(Wire wire) : wire_(wire) {
    openStopPipe(stopPipe_);
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listenFd_, 1) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    tcpPort_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        slaveFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (slaveFd_ >= 0)
            serve();
    });
}

FakeSlave::~FakeSlave() {
    cutReply();
    const char byte = 1;
    (void)!write(stopPipe_[1], &byte, 1);
    if (listenFd_ >= 0)
        shutdown(listenFd_, SHUT_RDWR); // ends an accept still waiting
    if (slaveFd_ >= 0)
        shutdown(slaveFd_, SHUT_RDWR);
    thread_.join();
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    if (listenFd_ >= 0)
        close(listenFd_);
    if (slaveFd_ >= 0 && ownsSlaveFd_)
        close(slaveFd_);
    if (libraryFd_ >= 0)
        close(libraryFd_);
}

void FakeSlave::script(std::vector<Bytes> replies) {
    std::lock_guard lock(mutex_);
    for (auto& reply : replies)
        replies_.push_back({Burst{std::move(reply)}});
}

void FakeSlave::scriptBursts(std::vector<Burst> bursts) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(bursts));
}

std::vector<Bytes> FakeSlave::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeSlave::cutReply() {
    {
        std::lock_guard lock(mutex_);
        cutting_ = true;
    }
    cut_.notify_all();
}

bool FakeSlave::pause(std::chrono::microseconds duration) {
    std::unique_lock lock(mutex_);
    return !cut_.wait_for(lock, duration, [this] { return cutting_; });
}

bool FakeSlave::readExactly(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        pollfd fds[2] = {{slaveFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents == 0)
            continue;
        const ssize_t got = read(slaveFd_, into, count);
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void FakeSlave::sendReply(const std::vector<Burst>& reply) {
    for (const Burst& burst : reply) {
        if (burst.pauseBefore.count() > 0 && !pause(burst.pauseBefore))
            return;
        if (burst.byteInterval.count() == 0) {
            if (!burst.bytes.empty() && write(slaveFd_, burst.bytes.data(), burst.bytes.size()) < 0)
                return;
            sent_ += burst.bytes.size();
            continue;
        }
        for (const std::uint8_t byte : burst.bytes) {
            if (write(slaveFd_, &byte, 1) < 0)
                return;
            ++sent_;
            if (!pause(burst.byteInterval))
                return;
        }
    }
}

bool FakeSlave::nextRequest(Bytes& request) {
    if (wire_ == Wire::Mbap) {
        request.resize(7);
        if (!readExactly(request.data(), 7))
            return false;
        const std::size_t rest = std::size_t(request[4] << 8 | request[5]) - 1;
        request.resize(7 + rest);
        return readExactly(request.data() + 7, rest);
    }
    request.resize(2);
    if (!readExactly(request.data(), 2))
        return false;
    std::size_t rest = 6;                           // address, quantity or value, CRC
    if (request[1] == 0x0F || request[1] == 0x10) { // multiple writes carry a byte count
        request.resize(7);
        if (!readExactly(request.data() + 2, 5))
            return false;
        rest = std::size_t{request[6]} + 2;
    }
    const std::size_t at = request.size();
    request.resize(at + rest);
    return readExactly(request.data() + at, rest);
}

void FakeSlave::serve() {
    for (;;) {
        Bytes request;
        if (!nextRequest(request))
            return;
        if (echo_.on) {
            Bytes echo = request;
            if (echo_.damaged)
                echo[2] ^= 0x40;
            // The wire's time, not a synchronisation: the library tells an echo by when it came.
            std::this_thread::sleep_for(echo_.after);
            if (write(slaveFd_, echo.data(), echo.size()) < 0)
                return;
        }
        std::vector<Burst> reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (!replies_.empty()) {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
            cutting_ = false;
        }
        if (wire_ == Wire::Mbap && !reply.empty()) {
            // The request's transaction and protocol id, the length of what follows.
            Bytes& adu = reply.front().bytes;
            const std::size_t length = adu.size();
            adu.insert(adu.begin(),
                       {request[0], request[1], 0, 0, static_cast<std::uint8_t>(length >> 8),
                        static_cast<std::uint8_t>(length & 0xFF)});
        }
        sendReply(reply);
    }
}

} // namespace qelsdk::test
