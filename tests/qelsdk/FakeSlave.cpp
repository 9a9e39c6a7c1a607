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
    shutdown(slaveFd_, SHUT_RDWR);
    thread_.join();
    close(slaveFd_);
    close(libraryFd_);
}

void FakeSlave::script(std::vector<Bytes> replies) {
    std::lock_guard lock(mutex_);
    for (auto& reply : replies)
        replies_.push_back(std::move(reply));
}

std::vector<Bytes> FakeSlave::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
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
        Bytes reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (!replies_.empty()) {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
        }
        if (!reply.empty() && write(slaveFd_, reply.data(), reply.size()) < 0)
            return;
    }
}

} // namespace qelsdk::test
