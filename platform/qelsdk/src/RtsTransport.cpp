// SPDX-License-Identifier: MIT
#include "RtsTransport.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace qelsdk::detail {

namespace {

int setRts(int fd, bool on) {
    const int bit = TIOCM_RTS;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : errno;
}

} // namespace

int RtsTransport::prepare(int fd, bool activeHigh) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0)
        return errno;
    return setRts(fd, !activeHigh);
}

RtsTransport::RtsTransport(int fd, std::string name, RtsTiming timing)
    : fd_(fd), line_(fd, std::move(name), DescriptorTransport::Opened::Terminal), timing_(timing) {}

IoResult RtsTransport::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    if (const int error = setRts(fd_, timing_.activeHigh); error != 0)
        return IoResult{0, error};
    if (timing_.before.count() > 0)
        std::this_thread::sleep_for(timing_.before);
    IoResult result = line_.write(bytes, deadline);
    // tcdrain returns when the driver has handed the bytes to the UART; the last one may still be
    // on its way out, so one character more before the line is let go.
    if (!result.failed() && tcdrain(fd_) != 0)
        result.error = errno;
    std::this_thread::sleep_for(timing_.character + timing_.after);
    if (const int error = setRts(fd_, !timing_.activeHigh); error != 0 && !result.failed())
        result.error = error;
    return result;
}

} // namespace qelsdk::detail
