// SPDX-License-Identifier: MIT
#include "qelsdk/SerialPort.h"

#include "BaudReason.h"
#include "ErrorRecord.h"
#include "RtsTransport.h"
#include "TerminalDevice.h"
#include "qelsdk/PortDevice.h"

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

using detail::Outcome;
using detail::Status;

// What the open did to the device, undone on every early return: the descriptor closed (which
// also drops the lock), and once the port is held exclusively, that released and the terminal
// settings found put back.
class OpenUndo {
public:
    explicit OpenUndo(int fd) : fd_(fd) {}
    ~OpenUndo() {
        if (fd_ < 0)
            return;
        if (saved_) {
            ioctl(fd_, TIOCNXCL);
            tcsetattr(fd_, TCSANOW, &*saved_);
        }
        ::close(fd_);
    }
    OpenUndo(const OpenUndo&) = delete;
    OpenUndo& operator=(const OpenUndo&) = delete;

    int fd() const { return fd_; }
    void heldExclusively(const termios& saved) { saved_ = saved; }
    // The open went through: the port keeps the descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
    std::optional<termios> saved_;
};

Error openFailure(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO:
        return detail::failure(ErrorCode::NoSuchPort, "no such port: " + path);
    case EACCES:
    case EPERM:
        return detail::failure(ErrorCode::PermissionDenied,
                               "permission denied on " + path +
                                   " (add the user to the dialout group and log in again)");
    case EBUSY:
        return detail::failure(ErrorCode::PortBusy, "port busy: " + path + " is in use");
    case EISDIR:
        return detail::failure(ErrorCode::NotSerialPort, "not a serial port: " + path);
    default:
        return detail::failure(ErrorCode::IoError,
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
bool isPseudoTerminal(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

// USB adapters otherwise hold received bytes back for their latency timer (often 16 ms). Some
// drivers refuse the request; that only costs speed. (A pseudo-terminal has no such setting and
// is not asked.) Asked only when not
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
Status enterKernelRs485(int fd, const std::string& path, const config::LineOptions& options,
                        serial_rs485& saved) {
    if (ioctl(fd, TIOCGRS485, &saved) != 0)
        return detail::failure(ErrorCode::PortSetupFailed,
                               "no RS-485 mode in the driver of " + path + " (" +
                                   detail::systemErrorText(errno) + ")");
    serial_rs485 mode = saved;
    mode.flags = SER_RS485_ENABLED |
                 (options.rtsActive == config::RtsLevel::High ? SER_RS485_RTS_ON_SEND
                                                              : SER_RS485_RTS_AFTER_SEND);
    mode.delay_rts_before_send = (options.rtsDelayBeforeUs + 999) / 1000;
    mode.delay_rts_after_send = (options.rtsDelayAfterUs + 999) / 1000;
    if (ioctl(fd, TIOCSRS485, &mode) != 0)
        return detail::failure(ErrorCode::PortSetupFailed,
                               "no RS-485 mode in the driver of " + path + " (" +
                                   detail::systemErrorText(errno) + ")");
    return {};
}

// The rate has a driver constant and the character format is Modbus RTU's.
Outcome<speed_t> checkLine(const LineSettings& line, const std::string& path) {
    const std::optional<speed_t> speed = protocol::speedFor(line.baud);
    if (!speed)
        return detail::failureOn(ErrorCode::UnsupportedBaud, path,
                                 detail::badBaudReason(line.baud));
    if (!protocol::validCharacterFormat(line))
        return detail::failureOn(ErrorCode::InvalidConnectionString, path,
                                 std::string("character format ") + std::to_string(line.dataBits) +
                                     line.parity + std::to_string(line.stopBits) +
                                     " is not 8 data bits (as Modbus RTU needs), parity N, E or "
                                     "O, 1 or 2 stop bits");
    return *speed;
}

// Judged before it is opened: opening a device can have effects of its own. The device number
// it has, to be found again on the opened descriptor.
Outcome<dev_t> checkBeforeOpen(const std::string& path) {
    const auto check = detail::checkTerminalDevice(path);
    if (!check)
        return check.failure();
    if (check->verdict == detail::TerminalCheck::Verdict::StatFailed)
        return openFailure(check->error, path);
    return check->device;
}

// The path may have been pointed elsewhere between the check and the open.
Status sameDevice(int fd, const std::string& path, dev_t device) {
    if (struct stat opened{};
        fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != device)
        return detail::failure(ErrorCode::NotSerialPort,
                               "not a serial port: " + path + " (it changed)");
    return {};
}

// The terminal settings found, then the port held: the advisory lock keeps out well-behaved
// users, TIOCEXCL the rest (except root).
Status holdExclusively(int fd, const std::string& path, termios& saved) {
    if (tcgetattr(fd, &saved) != 0)
        return errno == EIO
                   ? openFailure(EIO, path)
                   : detail::failure(ErrorCode::NotSerialPort, "not a serial port: " + path);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return openFailure(errno == EWOULDBLOCK ? EBUSY : errno, path);
    if (ioctl(fd, TIOCEXCL) != 0)
        return openFailure(errno, path);
    return {};
}

Status applyLine(int fd, const std::string& path, dev_t device, const LineSettings& line,
                 speed_t speed, const termios& saved) {
    termios tio = saved;
    configureRaw(tio, line, speed);
    int setRc = tcsetattr(fd, TCSANOW, &tio);
    if (setRc != 0 && errno == EINVAL && isPseudoTerminal(device)) {
        // Some kernels refuse a parity or character-size change on a pseudo-terminal, where it
        // means nothing anyway: keep the format it has and apply the rest.
        constexpr tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB;
        tio.c_cflag = (tio.c_cflag & ~format) | (saved.c_cflag & format);
        setRc = tcsetattr(fd, TCSANOW, &tio);
    }
    termios applied{};
    if (setRc != 0 || tcgetattr(fd, &applied) != 0) {
        const int error = errno;
        return error == EIO ? openFailure(EIO, path)
                            : detail::failure(ErrorCode::PortSetupFailed,
                                              "cannot configure " + path + ": " +
                                                  detail::systemErrorText(error));
    }
    // Setting them succeeds when any part of the request was applied: check that the driver took
    // the rate. (The character format is not checked: a pseudo-terminal always reports CS8, no
    // parity.)
    if (cfgetospeed(&applied) != speed || cfgetispeed(&applied) != speed)
        return detail::failure(ErrorCode::UnsupportedBaud, "the driver of " + path +
                                                               " did not accept " +
                                                               std::to_string(line.baud) + " baud");
    return {};
}

// The RS-485 mode the options ask for; the driver's mode found, when the open changed it.
Outcome<std::optional<serial_rs485>> prepareRs485(int fd, const std::string& path,
                                                  const config::LineOptions& options) {
    if (options.rs485 == config::Rs485Mode::Kernel) {
        serial_rs485 before{};
        if (Status entered = enterKernelRs485(fd, path, options, before); !entered)
            return entered.failure();
        return std::optional<serial_rs485>(before);
    }
    if (options.rs485 == config::Rs485Mode::Rts) {
        if (const int error =
                detail::RtsTransport::prepare(fd, options.rtsActive == config::RtsLevel::High);
            error != 0)
            return detail::failure(ErrorCode::PortSetupFailed,
                                   "cannot drive RTS on " + path + " (" +
                                       detail::systemErrorText(error) +
                                       "): rs485 = \"rts\" needs a port with an RTS line");
    }
    return std::optional<serial_rs485>();
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::open(const LineSettings& line,
                                             const config::LineOptions& options) {
    const std::optional<std::string> path = devicePathFor(line.port);
    if (!path)
        return nullptr;
    auto opened = [&]() -> Outcome<std::unique_ptr<SerialPort>> {
        const auto speed = checkLine(line, *path);
        if (!speed)
            return speed.failure();
        const auto device = checkBeforeOpen(*path);
        if (!device)
            return device.failure();
        // O_NONBLOCK so that a line waiting for carrier cannot hold the open; it stays so, as
        // every read and write waits in poll() with the time its exchange has left.
        OpenUndo undo(::open(path->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (undo.fd() < 0)
            return openFailure(errno, *path);
        if (Status same = sameDevice(undo.fd(), *path, *device); !same)
            return same.failure();
        termios saved{};
        if (Status held = holdExclusively(undo.fd(), *path, saved); !held)
            return held.failure();
        undo.heldExclusively(saved);
        if (Status applied = applyLine(undo.fd(), *path, *device, line, *speed, saved); !applied)
            return applied.failure();
        auto rs485 = prepareRs485(undo.fd(), *path, options);
        if (!rs485)
            return rs485.failure();
        if (!isPseudoTerminal(*device))
            requestLowLatency(undo.fd());
        tcflush(undo.fd(), TCIOFLUSH);
        auto kept = std::make_unique<SavedSettings>();
        kept->tio = saved;
        kept->rs485 = *rs485;
        return std::unique_ptr<SerialPort>(
            new SerialPort(undo.release(), *path, line, options, std::move(kept)));
    }();
    if (!detail::recorded(opened))
        return nullptr;
    return std::move(*opened);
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
