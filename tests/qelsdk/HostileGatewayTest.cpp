// SPDX-License-Identifier: MIT
// Modbus TCP servers that do not play fair: one that floods the connection with frames of other
// transactions, one that resets it, one that accepts and never answers, and a resolver that never
// answers. Every call must end by its deadline with a reason that says what happened, and nothing
// may raise SIGPIPE in the caller.
#include "HostLookup.h"
#include "LoopbackListener.h"
#include "qelsdk/Error.h"

#include <QELSDK.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qelsdk::test {
namespace {

constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

enum class Behaviour {
    Flood,  // sends replies with another transaction id, as fast as the socket takes them
    Reset,  // resets each connection once its first request has come (an earlier reset would fail
            // the open itself, a race the open's connect check may win or lose)
    Silent, // reads requests and answers none
};

// Accepts connections on 127.0.0.1 and treats each as the behaviour says until destroyed.
class HostileServer {
public:
    explicit HostileServer(Behaviour behaviour) : behaviour_(behaviour) {
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileServer() {
        listener_.askToStop();
        thread_.join();
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(listener_.port()); }
    std::string name() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
    bool floodEnded() const { return floodEnded_.load(); }
    std::size_t framesSent() const { return framesSent_.load(); }

private:
    // False once the test asks to stop.
    bool wait(int fd, short events) const {
        pollfd fds[2] = {{fd, events, 0}, {listener_.stopFd(), POLLIN, 0}};
        return poll(fds, 2, -1) > 0 && fds[1].revents == 0;
    }

    void serve() {
        while (wait(listener_.fd(), POLLIN)) {
            const int client =
                accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            if (behaviour_ == Behaviour::Reset) {
                std::uint8_t request[256];
                if (wait(client, POLLIN))
                    (void)!read(client, request, sizeof request);
                const linger abort{1, 0};
                setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                close(client);
                continue;
            }
            treat(client);
            close(client);
        }
    }

    void treat(int client) {
        // Transaction 0xBEEF: never the one the library is waiting for. Sent thousands at a time,
        // so that the library always finds the next one waiting.
        const std::uint8_t frame[] = {0xBE, 0xEF, 0, 0, 0, 4, 1, 2, 1, 0x55};
        std::vector<std::uint8_t> frames;
        for (int i = 0; i < 6000; ++i)
            frames.insert(frames.end(), std::begin(frame), std::end(frame));
        std::size_t offset = 0;
        std::uint8_t sink[256];
        const auto floodEnds = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (behaviour_ == Behaviour::Flood && std::chrono::steady_clock::now() > floodEnds) {
                floodEnded_ = true; // a call still waiting now has outlived its deadline
                return;
            }
            if (behaviour_ == Behaviour::Silent) {
                if (!wait(client, POLLIN) || read(client, sink, sizeof sink) <= 0)
                    return;
                continue;
            }
            (void)!read(client, sink, sizeof sink); // requests, taken and ignored
            if (!wait(client, POLLOUT))
                return;
            const ssize_t n =
                send(client, frames.data() + offset, frames.size() - offset, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                return;
            if (n > 0) {
                offset = (offset + static_cast<std::size_t>(n)) % frames.size();
                framesSent_ += static_cast<std::size_t>(n) / sizeof frame;
            }
        }
    }

    Behaviour behaviour_;
    LoopbackListener listener_;
    std::atomic<bool> floodEnded_{false};
    std::atomic<std::size_t> framesSent_{0};
    std::thread thread_;
};

TEST(HostileGateway, AFloodOfOtherTransactionsEndsTheCallByItsDeadline) {
    HostileServer server(Behaviour::Flood);
    const int32_t port = uart_Open((server.url() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    // The flood lasts 5 s: a call that returns before it ends has ended by its own deadline.
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout));
    EXPECT_FALSE(server.floodEnded());
    EXPECT_GT(server.framesSent(), 0u);
    EXPECT_EQ(lastError().code, ErrorCode::NoResponse) << lastError().message;
    EXPECT_NE(lastError().reason.find("only frames of other transactions"), std::string::npos)
        << lastError().reason;
    EXPECT_NE(lastError().reason.find("within 300 ms"), std::string::npos) << lastError().reason;
    uart_Close(port);
}

// SIGPIPE blocked on this thread: a write that would raise it leaves it pending instead, where
// the test can see it. Taken off again at the end, so the test itself survives a failure.
class SigpipeWatch {
public:
    SigpipeWatch() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~SigpipeWatch() {
        if (raised()) {
            const timespec now{0, 0};
            (void)sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SigpipeWatch(const SigpipeWatch&) = delete;
    SigpipeWatch& operator=(const SigpipeWatch&) = delete;
    bool raised() const {
        sigset_t pending{};
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

private:
    sigset_t pipe_{};
    sigset_t before_{};
};

TEST(HostileGateway, AResetConnectionFailsTheCallWithoutSigpipe) {
    HostileServer server(Behaviour::Reset);
    const SigpipeWatch watch;
    const int32_t port = uart_Open((server.url() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    // The first call's request is answered with a reset; the second call writes to a connection
    // known to be reset.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        std::uint32_t di = 0, dout = 0;
        EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout));
        EXPECT_EQ(lastError().code, ErrorCode::DeviceLost) << lastError().message;
        EXPECT_EQ(lastError().reason, "connection reset by " + server.name());
    }
    EXPECT_FALSE(watch.raised());
    uart_Close(port);
}

TEST(HostileGateway, ErrorLinesToABrokenPipeRaiseNoSigpipe) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int savedStderr = dup(STDERR_FILENO);
    close(fds[0]); // nobody reads standard error any more
    dup2(fds[1], STDERR_FILENO);
    {
        const SigpipeWatch watch;
        EXPECT_EQ(uart_Open("tcp://127.0.0.1:0,9600"), -1); // fails, and writes its line
        EXPECT_FALSE(watch.raised());
    }
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(fds[1]);
}

TEST(HostileGateway, ASilentGatewayIsNamedAsPossiblyBusy) {
    HostileServer server(Behaviour::Silent);
    const int32_t port = uart_Open((server.url() + ",9600").c_str());
    ASSERT_GT(port, 0) << lastError().message;
    std::uint32_t di = 0, dout = 0;
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 0, &di, &dout));
    EXPECT_EQ(lastError().code, ErrorCode::NoResponse);
    EXPECT_NE(lastError().reason.find("no response within"), std::string::npos)
        << lastError().reason;
    EXPECT_NE(lastError().reason.find("connected to " + server.name() +
                                      " but no reply: the gateway may be busy with another "
                                      "client, or unit 1 is silent"),
              std::string::npos)
        << lastError().reason;
    uart_Close(port);
}

// A resolver that answers only when the test lets it, long after any deadline.
std::mutex resolverMutex;
std::condition_variable resolverRelease;
bool resolverReleased = false;
int resolverCalls = 0;

int resolverThatWaits(const char*, const char*, const addrinfo*, addrinfo** found) {
    std::unique_lock lock(resolverMutex);
    ++resolverCalls;
    resolverRelease.wait(lock, [] { return resolverReleased; });
    *found = nullptr;
    return EAI_AGAIN;
}

TEST(HostileGateway, AResolverThatNeverAnswersFailsTheOpenByTheConnectDeadline) {
    detail::setResolverFunction(&resolverThatWaits);
    EXPECT_EQ(uart_Open("tcp://gateway.invalid:502,9600"), -1);
    detail::setResolverFunction(nullptr);
    {
        const std::lock_guard lock(resolverMutex);
        EXPECT_EQ(resolverCalls, 1); // the open returned while its lookup still waited
        resolverReleased = true;
    }
    resolverRelease.notify_all();
    EXPECT_EQ(lastError().code, ErrorCode::NoResponse);
    EXPECT_EQ(lastError().reason, "no answer from the resolver for gateway.invalid");
}

} // namespace
} // namespace qelsdk::test
