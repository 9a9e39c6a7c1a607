// SPDX-License-Identifier: MIT
// Serving the module on the pseudo-terminal: RTU requests as the request reader takes them in
// (also from a TCP client speaking RTU), answered as the line would carry them.

#include <array>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ConfigChecks.h"

#include <posixio/ErrnoText.h>
#include "SimulatorImpl.h"

namespace zarvell::sim {

namespace {

void discardPending(int fd) {
    std::array<std::uint8_t, 256> scrap{};
    while (pendingBytes(fd) > 0 && read(fd, scrap.data(), scrap.size()) > 0) {
    }
}

} // namespace

std::size_t pendingBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A pseudo-terminal's two ends share their settings, so the rate the client set is seen here. A
// client at another rate would be heard as noise on a wire: its frames are not understood. (Linux
// keeps no parity or character size on a pseudo-terminal, so only the rate can be compared.)
std::optional<std::string> Simulator::Impl::clientLineMismatch() const {
    const auto now = pty.currentSettings();
    if (!now || now->baud == config.baud) {
        return std::nullopt;
    }
    return "the client's line is at " + (now->baud > 0 ? std::to_string(now->baud) : "another") +
           " baud, the module's at " + std::to_string(config.baud);
}

void Simulator::Impl::serveTerminal() {
    // Replies are built here so that faults can change them.
    const int input = config.echo ? echo.output() : pty.controlFd();
    RequestReader reader(input, timing.frameGap, unitsOf(config));
    for (;;) {
        std::array<pollfd, 2> fds{{{input, POLLIN, 0}, {wake[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            trace(std::string("poll: ") + posixio::errnoText(errno));
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            // With our own descriptor on the device this does not happen; do not spin if it does.
            trace("line hung up");
            waitUntil(Clock::time_point::max());
            break;
        }
        if (const auto mismatch = clientLineMismatch()) {
            trace("   not understood: " + *mismatch);
            discardPending(input);
            continue;
        }
        takeRtuRequest(reader);
    }
}

bool Simulator::Impl::takeRtuRequest(RequestReader& reader) {
    const auto firstByteAt = Clock::now();
    const auto got = reader.read();
    switch (got.outcome) {
    case RequestReader::Outcome::Bad:
        if (got.error == ECONNRESET) {
            return false;
        }
        trace("   dropped: " + got.why);
        break;
    case RequestReader::Outcome::OtherUnit:
        trace("   ignored: a request for unit " + std::to_string(got.unit));
        break;
    case RequestReader::Outcome::Request:
        trace("<-" + hex(got.frame));
        answer(got.frame.first(got.frame.size() - 2), firstByteAt);
        break;
    }
    return true;
}

} // namespace zarvell::sim
