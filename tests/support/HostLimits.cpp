// SPDX-License-Identifier: MIT
#include "HostLimits.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zarvell::test {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string failed(const char* what) {
    return std::string("cannot probe a pseudo-terminal's speeds: ") + what + ": " +
           std::strerror(errno);
}

} // namespace

std::optional<std::string> pseudoTerminalCannotHold(speed_t speed) {
    const Descriptor master(posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0)
        return failed("posix_openpt");
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        return failed("unlockpt");
    const char* name = ptsname(master.get());
    if (name == nullptr)
        return failed("ptsname");
    const Descriptor terminal(open(name, O_RDWR | O_NOCTTY));
    if (terminal.get() < 0)
        return failed("open");
    termios settings{};
    if (tcgetattr(terminal.get(), &settings) != 0)
        return failed("tcgetattr");
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    if (tcsetattr(terminal.get(), TCSANOW, &settings) != 0)
        return failed("tcsetattr");
    termios applied{};
    if (tcgetattr(terminal.get(), &applied) != 0)
        return failed("tcgetattr");
    if (cfgetospeed(&applied) == speed)
        return std::nullopt;
    return "a pseudo-terminal on this machine takes speed code " + std::to_string(speed) +
           " but reads back " + std::to_string(cfgetospeed(&applied)) +
           " (an emulator limit, as under qemu-user)";
}

} // namespace zarvell::test
