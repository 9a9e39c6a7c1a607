// SPDX-License-Identifier: MIT
// Writing a whole frame: what the simulator and the library do when the far end takes nothing, or
// has gone, rests on it.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <posixio/WriteAll.h>

namespace {

struct SocketPair {
    SocketPair() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd.data()), 0);
    }
    ~SocketPair() {
        for (const int each : fd)
            if (each >= 0)
                close(each);
    }
    std::array<int, 2> fd{-1, -1};
};

TEST(WriteAll, AFullDescriptorIsLeftToTheCallerWhichMayMakeRoomAndGoOn) {
    SocketPair pair;
    const std::vector<std::uint8_t> frame(1 << 20, 0x5A); // more than the socket buffers hold

    const auto gaveUp = posixio::writeAllOrGiveUp(pair.fd[0], posixio::Descriptor::Socket, frame);
    EXPECT_EQ(gaveUp.error, EAGAIN);
    EXPECT_GT(gaveUp.bytes, 0u);
    EXPECT_LT(gaveUp.bytes, frame.size());

    std::size_t drained = 0;
    std::vector<std::uint8_t> sink(1 << 16);
    const auto whole = posixio::writeAll(pair.fd[0], posixio::Descriptor::Socket, frame, [&] {
        for (ssize_t n = 0; (n = read(pair.fd[1], sink.data(), sink.size())) > 0;)
            drained += static_cast<std::size_t>(n);
        return true;
    });
    EXPECT_EQ(whole.error, 0);
    EXPECT_EQ(whole.bytes, frame.size());
    EXPECT_GT(drained, 0u);
}

TEST(WriteAll, ASocketWhoseReaderHasGoneFailsWithoutRaisingSigpipe) {
    SocketPair pair;
    close(pair.fd[1]);
    pair.fd[1] = -1;
    // Blocked, SIGPIPE would stay pending where the test can see it.
    sigset_t pipe{};
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &pipe, &before);

    const std::array<std::uint8_t, 4> frame{1, 3, 0, 0};
    const auto wrote = posixio::writeAllOrGiveUp(pair.fd[0], posixio::Descriptor::Socket, frame);
    sigset_t pending{};
    sigpending(&pending);
    const bool raised = sigismember(&pending, SIGPIPE) == 1;
    if (raised) {
        const timespec now{0, 0};
        (void)sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    EXPECT_EQ(wrote.error, EPIPE);
    EXPECT_EQ(wrote.bytes, 0u);
    EXPECT_FALSE(raised);
}

} // namespace
