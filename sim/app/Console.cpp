// SPDX-License-Identifier: MIT
#include "Console.h"

#include <array>
#include <cerrno>
#include <iostream>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "ConsoleCommands.h"

namespace zarvell::sim {

namespace {

constexpr std::size_t kLongestLine = 4096;
// In the background the foreground group is looked at again this often, in case the process was
// brought forward without a SIGCONT (tcsetpgrp alone).
constexpr int kBackgroundRecheckMs = 250;

// Takes every signal waiting; true when one of them is a stop.
bool stopRequested(service::SignalWatch& signals) {
    for (;;) {
        const service::Signal taken = signals.take();
        if (taken == service::Signal::None || taken == service::Signal::Stop) {
            return taken == service::Signal::Stop;
        }
    }
}

enum class ConsoleEvent { Stop, Input, Nothing };

// Waits for a signal and, while the console may be read, for input.
ConsoleEvent waitForConsole(service::SignalWatch& signals, bool inputOpen) {
    const bool reading = inputOpen && consoleReadable();
    std::array<pollfd, 2> fds{{{signals.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
    const int timeout = inputOpen && !reading ? kBackgroundRecheckMs : -1;
    if (poll(fds.data(), reading ? 2 : 1, timeout) < 0) {
        return errno == EINTR ? ConsoleEvent::Nothing : ConsoleEvent::Stop;
    }
    if (fds[0].revents != 0 && stopRequested(signals)) {
        return ConsoleEvent::Stop;
    }
    return reading && fds[1].revents != 0 ? ConsoleEvent::Input : ConsoleEvent::Nothing;
}

// Adds what standard input has to pending; false once the input has ended.
bool readConsole(std::string& pending) {
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n < 0 && errno == EIO && !consoleReadable()) {
        return true; // sent to the background between the check and the read
    }
    if (n <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    if (pending.size() > kLongestLine && pending.find('\n') == std::string::npos) {
        std::cerr << "command line too long, ignored" << std::endl;
        pending.clear();
    }
    return true;
}

// Runs each whole line of pending, leaving the rest; true when one of them said quit.
bool runWholeLines(std::string& pending, Simulator& simulator) {
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (runCommand(line, simulator, std::cout, std::cerr) == CommandResult::Quit) {
            return true;
        }
    }
    return false;
}

} // namespace

bool consoleIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool consoleReadable() {
    if (!consoleIsTerminal()) {
        return true;
    }
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    // A terminal that is not the controlling one (ENOTTY) has no job control to stop a reader.
    return foreground == getpgrp() || (foreground < 0 && errno == ENOTTY);
}

void serveConsole(Simulator& simulator, service::SignalWatch& signals) {
    bool inputOpen = true;
    std::string pending;
    for (;;) {
        const ConsoleEvent event = waitForConsole(signals, inputOpen);
        if (event == ConsoleEvent::Stop) {
            return;
        }
        if (event == ConsoleEvent::Input) {
            // End of input is no stop: it serves until signalled.
            inputOpen = readConsole(pending);
            if (runWholeLines(pending, simulator)) {
                return;
            }
        }
    }
}

} // namespace zarvell::sim
