// SPDX-License-Identifier: MIT
#include "PseudoTerminal.h"

#include <posixio/ErrnoText.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <protocol/BaudRates.h>

namespace zarvell::sim {

namespace {

bool fail(std::string* error, const char* what) {
    if (error) {
        *error = std::string(what) + ": " + posixio::errnoText(errno);
    }
    return false;
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open(const LineSettings& line, std::string* error) {
    close();
    const auto speed = protocol::speedFor(line.baud);
    if (!speed) {
        if (error) {
            *error = "unsupported baud rate " + std::to_string(line.baud);
        }
        return false;
    }
    control_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (control_ < 0) {
        return fail(error, "posix_openpt");
    }
    if (grantpt(control_) != 0 || unlockpt(control_) != 0) {
        const bool r = fail(error, "grantpt/unlockpt");
        close();
        return r;
    }
    std::array<char, 128> name{};
    if (ptsname_r(control_, name.data(), name.size()) != 0) {
        const bool r = fail(error, "ptsname");
        close();
        return r;
    }
    path_ = name.data();
    device_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_ < 0) {
        const bool r = fail(error, ("open " + path_).c_str());
        close();
        return r;
    }
    termios tio{};
    if (tcgetattr(device_, &tio) != 0) {
        const bool r = fail(error, "tcgetattr");
        close();
        return r;
    }
    cfmakeraw(&tio);
    tio.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    tio.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB));
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    if (line.parity != 'N') {
        tio.c_cflag |= PARENB;
        if (line.parity == 'O') {
            tio.c_cflag |= PARODD;
        }
    }
    if (line.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, *speed);
    cfsetospeed(&tio, *speed);
    if (tcsetattr(device_, TCSANOW, &tio) != 0) {
        const bool r = fail(error, "tcsetattr");
        close();
        return r;
    }
    // A reply nobody reads must not block the server: it writes without waiting.
    const int flags = fcntl(control_, F_GETFL);
    if (flags < 0 || fcntl(control_, F_SETFL, flags | O_NONBLOCK) != 0) {
        const bool r = fail(error, "fcntl");
        close();
        return r;
    }
    return true;
}

std::optional<LineSettings> PseudoTerminal::currentSettings() const {
    termios tio{};
    if (tcgetattr(control_, &tio) != 0) {
        return std::nullopt;
    }
    LineSettings line;
    line.baud = 0;
    for (const auto& rate : protocol::kStandardBauds) {
        if (rate.speed == cfgetospeed(&tio)) {
            line.baud = rate.baud;
        }
    }
    line.stopBits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return line;
}

void PseudoTerminal::close() {
    if (device_ >= 0) {
        ::close(device_);
        device_ = -1;
    }
    if (control_ >= 0) {
        ::close(control_);
        control_ = -1;
    }
    path_.clear();
}

} // namespace zarvell::sim
