// SPDX-License-Identifier: MIT
#include "qelsdk/SerialPort.h"

#include "BaudReason.h"
#include "ErrorRecord.h"
#include "RtsTransport.h"
#include "TerminalDevice.h"

#include <protocol/BaudRates.h>
#include <protocol/LineSettings.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace qelsdk {

struct SerialPort::SavedSettings {
    termios tio{};
    std::optional<serial_rs485> rs485; // set when the open changed the driver's RS-485 mode
};

namespace {

// Closes the descriptor on every early return of open().
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool failOpen(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO:
        return detail::fail(ErrorCode::NoSuchPort, "no such port: " + path);
    case EACCES:
    case EPERM:
        return detail::fail(ErrorCode::PermissionDenied,
                            "permission denied on " + path +
                                " (add the user to the dialout group and log in again)");
    case EBUSY:
        return detail::fail(ErrorCode::PortBusy, "port busy: " + path + " is in use");
    case EISDIR:
        return detail::fail(ErrorCode::NotSerialPort, "not a serial port: " + path);
    default:
        return detail::fail(ErrorCode::IoError,
                            "cannot open " + path + ": " + detail::systemErrorText(error));
    }
}

void configureRaw(termios& tio, const LineSettings& line, speed_t speed) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | IGNPAR);
    if (line.parity != 'N') {
        tio.c_cflag |= PARENB | (line.parity == 'O' ? PARODD : 0);
        // Without INPCK the driver passes a character with a parity error on as if it were good;
        // with it (and neither IGNPAR nor PARMRK) it arrives as 0, which the CRC then rejects.
        tio.c_iflag |= INPCK;
    }
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
}

// Unix98 pseudo-terminal slaves have majors 136-143.
bool isPseudoTerminal(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

// USB adapters otherwise hold received bytes back for their latency timer (often 16 ms). A
// pseudo-terminal and some drivers refuse the request; that only costs speed. Asked only when not
// yet set: the setting outlives the open, and setting it costs an FTDI adapter a USB transfer.
void requestLowLatency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 ||
        (serial.flags & static_cast<int>(ASYNC_LOW_LATENCY)) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &serial);
}

// The driver's RS-485 mode with RTS on send (or after send, for an active-low driver) and the
// delays, which the kernel takes in whole milliseconds.
bool enterKernelRs485(int fd, const std::string& path, const config::LineOptions& options,
                      serial_rs485& saved) {
    if (ioctl(fd, TIOCGRS485, &saved) != 0)
        return detail::fail(ErrorCode::PortSetupFailed, "no RS-485 mode in the driver of " + path +
                                                            " (" + detail::systemErrorText(errno) +
                                                            ")");
    serial_rs485 mode = saved;
    mode.flags = SER_RS485_ENABLED |
                 (options.rtsActive == config::RtsLevel::High ? SER_RS485_RTS_ON_SEND
                                                              : SER_RS485_RTS_AFTER_SEND);
    mode.delay_rts_before_send = (options.rtsDelayBeforeUs + 999) / 1000;
    mode.delay_rts_after_send = (options.rtsDelayAfterUs + 999) / 1000;
    if (ioctl(fd, TIOCSRS485, &mode) != 0)
        return detail::fail(ErrorCode::PortSetupFailed, "no RS-485 mode in the driver of " + path +
                                                            " (" + detail::systemErrorText(errno) +
                                                            ")");
    return true;
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const LineSettings& line,
                                             const config::LineOptions& options) {
    const std::optional<std::string> path = devicePathFor(line.port);
    if (!path)
        return nullptr;
    const std::optional<speed_t> speed = protocol::speedFor(line.baud);
    if (!speed) {
        detail::failOn(ErrorCode::UnsupportedBaud, *path, detail::badBaudReason(line.baud));
        return nullptr;
    }
    if (!protocol::validCharacterFormat(line)) {
        detail::failOn(ErrorCode::InvalidConnectionString, *path,
                       std::string("character format ") + std::to_string(line.dataBits) +
                           line.parity + std::to_string(line.stopBits) +
                           " is not 8 data bits (as Modbus RTU needs), parity N, E or O, 1 or 2 "
                           "stop bits");
        return nullptr;
    }

    // Judged before it is opened: opening a device can have effects of its own.
    const auto checked = detail::checkTerminalDevice(*path);
    if (!detail::recorded(checked))
        return nullptr;
    const detail::TerminalCheck& check = *checked;
    if (check.verdict == detail::TerminalCheck::Verdict::StatFailed) {
        failOpen(check.error, *path);
        return nullptr;
    }
    // O_NONBLOCK so that a line waiting for carrier cannot hold the open; it stays so, as every
    // read and write waits in poll() with the time its exchange has left.
    FdGuard fd(::open(path->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        failOpen(errno, *path);
        return nullptr;
    }
    // The path may have been pointed elsewhere between the check and the open.
    if (struct stat opened{}; fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
                              opened.st_rdev != check.device) {
        detail::fail(ErrorCode::NotSerialPort, "not a serial port: " + *path + " (it changed)");
        return nullptr;
    }
    termios saved{};
    if (tcgetattr(fd.get(), &saved) != 0) {
        if (errno == EIO)
            failOpen(EIO, *path);
        else
            detail::fail(ErrorCode::NotSerialPort, "not a serial port: " + *path);
        return nullptr;
    }
    // The advisory lock keeps out well-behaved users, TIOCEXCL the rest (except root).
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            failOpen(EBUSY, *path);
        else
            failOpen(errno, *path);
        return nullptr;
    }
    if (ioctl(fd.get(), TIOCEXCL) != 0) {
        failOpen(errno == EBUSY ? EBUSY : errno, *path);
        return nullptr;
    }

    termios tio = saved;
    configureRaw(tio, line, *speed);
    int setRc = tcsetattr(fd.get(), TCSANOW, &tio);
    if (setRc != 0 && errno == EINVAL && isPseudoTerminal(fd.get())) {
        // Some kernels refuse a parity or character-size change on a pseudo-terminal, where it
        // means nothing anyway: keep the format it has and apply the rest.
        constexpr tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB;
        tio.c_cflag = (tio.c_cflag & ~format) | (saved.c_cflag & format);
        setRc = tcsetattr(fd.get(), TCSANOW, &tio);
    }
    termios applied{};
    if (setRc != 0 || tcgetattr(fd.get(), &applied) != 0) {
        const int error = errno;
        ioctl(fd.get(), TIOCNXCL);
        tcsetattr(fd.get(), TCSANOW, &saved);
        if (error == EIO)
            failOpen(EIO, *path);
        else
            detail::fail(ErrorCode::PortSetupFailed,
                         "cannot configure " + *path + ": " + detail::systemErrorText(error));
        return nullptr;
    }
    // tcsetattr succeeds when any part of the request was applied: check that the driver took the
    // rate. (The character format is not checked: a pseudo-terminal always reports CS8, no parity.)
    if (cfgetospeed(&applied) != *speed || cfgetispeed(&applied) != *speed) {
        ioctl(fd.get(), TIOCNXCL);
        tcsetattr(fd.get(), TCSANOW, &saved);
        detail::fail(ErrorCode::UnsupportedBaud, "the driver of " + *path + " did not accept " +
                                                     std::to_string(line.baud) + " baud");
        return nullptr;
    }
    auto kept = std::make_unique<SavedSettings>();
    kept->tio = saved;
    const auto undo = [&] {
        ioctl(fd.get(), TIOCNXCL);
        tcsetattr(fd.get(), TCSANOW, &saved);
    };
    if (options.rs485 == config::Rs485Mode::Kernel) {
        serial_rs485 before{};
        if (!enterKernelRs485(fd.get(), *path, options, before)) {
            undo();
            return nullptr;
        }
        kept->rs485 = before;
    } else if (options.rs485 == config::Rs485Mode::Rts) {
        if (const int error = detail::RtsTransport::prepare(fd.get(), options.rtsActive ==
                                                                          config::RtsLevel::High);
            error != 0) {
            undo();
            detail::fail(ErrorCode::PortSetupFailed,
                         "cannot drive RTS on " + *path + " (" + detail::systemErrorText(error) +
                             "): rs485 = \"rts\" needs a port with an RTS line");
            return nullptr;
        }
    }
    requestLowLatency(fd.get());
    tcflush(fd.get(), TCIOFLUSH);
    return std::unique_ptr<SerialPort>(
        new SerialPort(fd.release(), *path, line, options, std::move(kept)));
}

SerialPort::SerialPort(int fd, std::string path, LineSettings line, config::LineOptions options,
                       std::unique_ptr<SavedSettings> saved)
    : fd_(fd), path_(std::move(path)), line_(std::move(line)), options_(options),
      saved_(std::move(saved)) {}

SerialPort::~SerialPort() {
    if (saved_->rs485)
        ioctl(fd_, TIOCSRS485, &*saved_->rs485);
    ioctl(fd_, TIOCNXCL);
    tcsetattr(fd_, TCSANOW, &saved_->tio);
    flock(fd_, LOCK_UN);
    ::close(fd_);
}

} // namespace qelsdk
