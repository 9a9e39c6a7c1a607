#include "PseudoTerminal.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace diosim {

namespace {

constexpr std::array<std::pair<int, speed_t>, 20> kSpeeds{{
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

bool speedFor(int baud, speed_t* speed) {
    for (const auto& [rate, constant] : kSpeeds) {
        if (rate == baud) {
            *speed = constant;
            return true;
        }
    }
    return false;
}

bool fail(std::string* error, const char* what) {
    if (error) {
        *error = std::string(what) + ": " + std::strerror(errno);
    }
    return false;
}

} // namespace

bool isSupportedBaud(int baud) {
    speed_t unused;
    return speedFor(baud, &unused);
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

bool PseudoTerminal::open(const LineSettings& line, std::string* error) {
    close();
    speed_t speed;
    if (!speedFor(line.baud, &speed)) {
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
    tio.c_cflag |= CLOCAL | CREAD | (line.dataBits == 7 ? CS7 : CS8);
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
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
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

} // namespace diosim
