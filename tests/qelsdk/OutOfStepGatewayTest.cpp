// SPDX-License-Identifier: MIT
// A Modbus TCP server whose first reply does not parse, and every later one is right. On a stream
// a bad reply may leave the next read inside a frame; the library drops the connection and makes
// it again at the next call, so one bad reply costs one call.
#include "LoopbackListener.h"
#include "qelsdk/Error.h"

#include <QELSDK.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qelsdk::test {
namespace {

constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

using Bytes = std::vector<std::uint8_t>;

// The good reply to a read of bits (functions 1 and 2): all of them off.
Bytes goodReply(const Bytes& request) {
    const std::size_t quantity = std::size_t{request[10]} << 8 | request[11];
    const auto dataBytes = static_cast<std::uint8_t>((quantity + 7) / 8);
    Bytes reply{request[0], request[1], 0,        0, 0, static_cast<std::uint8_t>(3 + dataBytes),
                request[6], request[7], dataBytes};
    reply.resize(reply.size() + dataBytes, 0);
    return reply;
}

Bytes lengthOneShort(const Bytes& request) {
    Bytes reply = goodReply(request);
    --reply[5];
    return reply;
}

Bytes randomBytes(const Bytes&) {
    std::mt19937 random(7);
    Bytes bytes(300);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    bytes[2] = 0x42; // not protocol 0, whatever the seed gives
    return bytes;
}

Bytes byteCountTooLarge(const Bytes& request) {
    Bytes reply = goodReply(request);
    ++reply[8];
    return reply;
}

class BadFirstReplyServer {
public:
    explicit BadFirstReplyServer(Bytes (*badReply)(const Bytes&)) : badReply_(badReply) {
        thread_ = std::thread([this] { serve(); });
    }
    ~BadFirstReplyServer() {
        listener_.askToStop();
        thread_.join();
        for (const int fd : clients_)
            close(fd);
    }
    BadFirstReplyServer(const BadFirstReplyServer&) = delete;
    BadFirstReplyServer& operator=(const BadFirstReplyServer&) = delete;

    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(listener_.port()); }
    int connections() const { return connections_.load(); }

private:
    void serve() {
        for (;;) {
            std::vector<pollfd> fds{{listener_.stopFd(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
            for (const int fd : clients_)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) <= 0 || fds[0].revents != 0)
                return;
            if (fds[1].revents != 0) {
                clients_.push_back(accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
                ++connections_;
            }
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    answer(fds[i].fd);
        }
    }

    void answer(int fd) {
        std::uint8_t buffer[260];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 12) // a whole read request, or the connection closed
            return;
        const Bytes request(buffer, buffer + n);
        const Bytes reply = requests_++ == 0 ? badReply_(request) : goodReply(request);
        (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    Bytes (*badReply_)(const Bytes&);
    LoopbackListener listener_;
    std::vector<int> clients_;
    int requests_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

struct BadReply {
    const char* name;
    Bytes (*make)(const Bytes&);
};

class OutOfStep : public ::testing::TestWithParam<BadReply> {};

TEST_P(OutOfStep, OneBadReplyCostsOneCall) {
    BadFirstReplyServer server(GetParam().make);
    const int32_t port = uart_Open((server.url() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 1, dout = 1;
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, &di, &dout));
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        di = dout = 1;
        EXPECT_TRUE(qel_ReadDIO(port, kAddress, 8, 8, &di, &dout)) << lastError().message;
        EXPECT_EQ(di, 0u);
        EXPECT_EQ(dout, 0u);
    }
    EXPECT_EQ(server.connections(), 2) << "the bad reply's connection, then one for the rest";
    uart_Close(port);
}

INSTANTIATE_TEST_SUITE_P(Replies, OutOfStep,
                         ::testing::Values(BadReply{"LengthOneByteShort", lengthOneShort},
                                           BadReply{"ThreeHundredRandomBytes", randomBytes},
                                           BadReply{"ByteCountTooLarge", byteCountTooLarge}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace qelsdk::test
