#include "FakeSlave.h"

#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qelsdk::test {

FakeSlave::FakeSlave() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    libraryFd_ = fds[0];
    slaveFd_ = fds[1];
    thread_ = std::thread([this] { serve(); });
}

FakeSlave::~FakeSlave() {
    cutReply();
    shutdown(slaveFd_, SHUT_RDWR);
    thread_.join();
    close(slaveFd_);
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

void FakeSlave::serve() {
    for (;;) {
        Bytes request(2);
        if (!readExactly(request.data(), 2))
            return;
        std::size_t rest = 6; // address, quantity or value, CRC
        if (request[1] == 0x0F) {
            request.resize(7);
            if (!readExactly(request.data() + 2, 5))
                return;
            rest = std::size_t{request[6]} + 2;
        }
        const std::size_t at = request.size();
        request.resize(at + rest);
        if (!readExactly(request.data() + at, rest))
            return;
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
        sendReply(reply);
    }
}

} // namespace qelsdk::test
