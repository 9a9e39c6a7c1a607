// SPDX-License-Identifier: MIT
#include "service/Signals.h"

#include <cerrno>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace service {

SignalWatch::SignalWatch(Signal hangUp, bool continued) : hangUp_(hangUp) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    if (hangUp != Signal::None)
        sigaddset(&set_, SIGHUP);
    if (continued)
        sigaddset(&set_, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor nothing would take them: held back, Ctrl-C would be lost.
    if (fd_ < 0)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

SignalWatch::~SignalWatch() {
    if (fd_ >= 0)
        close(fd_);
    if (!stopped_)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

Signal SignalWatch::meaning(int number) const {
    switch (number) {
    case SIGHUP:
        return hangUp_;
    case SIGCONT:
        return Signal::Continue;
    default:
        return Signal::Stop;
    }
}

Signal SignalWatch::take() {
    if (stopped_ || fd_ < 0)
        return stopped_ ? Signal::Stop : Signal::None;
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = read(fd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return Signal::None; // EAGAIN: none waiting
    }
    const Signal taken = meaning(static_cast<int>(info.ssi_signo));
    stopped_ = taken == Signal::Stop;
    return taken;
}

// False when the wait failed for another reason than a signal of the program's own.
bool SignalWatch::block(const timespec* timeout) const {
    pollfd watch{fd_, POLLIN, 0};
    return ppoll(&watch, 1, timeout, nullptr) >= 0 || errno == EINTR;
}

Signal SignalWatch::waitUntil(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const Signal taken = take();
        if (taken != Signal::None || fd_ < 0)
            return taken;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return Signal::None;
        const timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                               static_cast<long>(left % 1'000'000'000)};
        if (!block(&timeout))
            return Signal::None;
    }
}

Signal SignalWatch::wait() {
    for (;;) {
        const Signal taken = take();
        if (taken != Signal::None || fd_ < 0 || !block(nullptr))
            return taken;
    }
}

} // namespace service
