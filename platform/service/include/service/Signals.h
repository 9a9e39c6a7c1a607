// SPDX-License-Identifier: MIT
// How the daemons, the simulator and zarvell-io take the signals that stop them (SIGINT, SIGTERM)
// and SIGHUP: held back in the thread that makes the watch, and so in every thread it starts
// afterwards, and read from a descriptor between two steps of the program, never in a handler.
// Make it in main before any thread starts, or a thread without the mask would take a signal
// with its default action (the end of the process).
#ifndef ZARVELL_SERVICE_SIGNALS_H
#define ZARVELL_SERVICE_SIGNALS_H

#include <chrono>

#include <signal.h>

namespace service {

enum class Signal { None, Stop, Reload, Continue };

class SignalWatch {
public:
    // SIGINT and SIGTERM stop. hangUp is what SIGHUP means: Reload, Stop, or None to leave it as
    // it was (its default ends the process). continued: SIGCONT is taken too (the process is
    // continued all the same; the watch only says so).
    explicit SignalWatch(Signal hangUp, bool continued = false);
    // The mask is given back, unless a stop was taken: a second Ctrl-C must not end a program
    // that is closing its port or writing its last lines.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // False when the descriptor could not be made (errno says why); the signals then keep what
    // they did before.
    bool ok() const { return fd_ >= 0; }
    // Readable while a signal waits: for a program's own poll loop.
    int fd() const { return fd_; }

    // The next signal waiting, or None. Once a stop has been taken, Stop from then on.
    Signal take();
    // The next signal, waiting for it at most until the deadline (None then).
    Signal waitUntil(std::chrono::steady_clock::time_point deadline);
    // The next signal, however long it takes; None only when the wait itself failed.
    Signal wait();

private:
    Signal meaning(int number) const;
    bool block(const timespec* timeout) const;

    sigset_t set_{};
    sigset_t previous_{};
    Signal hangUp_;
    int fd_ = -1;
    bool stopped_ = false;
};

} // namespace service

#endif
