// SPDX-License-Identifier: MIT
#include "NoSigpipeWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include <posixio/WriteAll.h>

namespace qelsdk::detail {

bool writeWithoutSigpipe(int fd, std::string_view text) {
    // SIGPIPE is raised for the writing thread: blocked here it stays pending, and is taken off
    // again unless it was already pending for someone else before this write.
    sigset_t pipe{};
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    sigset_t pending{};
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    const auto wrote = posixio::writeAllOrGiveUp(
        fd, posixio::Descriptor::File,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const bool ok = wrote.error == 0;
    const bool broken = wrote.error == EPIPE;
    if (broken && !alreadyPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

} // namespace qelsdk::detail
