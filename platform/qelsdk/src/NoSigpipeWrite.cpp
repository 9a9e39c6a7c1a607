// SPDX-License-Identifier: MIT
#include "NoSigpipeWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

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

    bool ok = true;
    bool broken = false;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            ok = false;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (broken && !alreadyPending) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

} // namespace qelsdk::detail
