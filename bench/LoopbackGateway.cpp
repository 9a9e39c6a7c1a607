/*
 * Puts a serial line behind a TCP port on the loopback interface, either passing bytes through
 * unchanged or converting between Modbus TCP and RTU frames. The constructor sets up the line, a
 * stop pipe and the listening socket, and starts the serving thread only when all of that has
 * succeeded. The thread handles one client at a time, and a further one waits in the listen queue.
 * Waits for input also watch the stop pipe, through which the destructor ends the thread before
 * closing the descriptors.
 */
#include "LoopbackGateway.h"

#include <protocol/BaudRates.h>
#include <protocol/Crc16.h>
#include <protocol/PduLength.h>

#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// Waits for fd or the stop pipe; false once stopped or on an error.
bool waitFor(int fd, int stop) {
    // The stop pipe takes precedence even when fd is readable. Its byte is never read, so once
    // written it makes each later wait fail too.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    return poll(fds, 2, -1) > 0 && (fds[1].revents == 0) && (fds[0].revents & POLLIN);
}

// A read may return fewer bytes than asked for, so this waits and reads until count is reached.
// End of file counts as failure.
bool readExactly(int fd, int stop, std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        if (!waitFor(fd, stop))
            return false;
        const ssize_t got = read(fd, into, count);
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put <= 0)
            return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

LoopbackGateway::LoopbackGateway(const std::string& device, int baud, Mode mode) : mode_(mode) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal.
    lineFd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    const auto speed = protocol::speedFor(baud);
    if (lineFd_ < 0 || !speed || tcgetattr(lineFd_, &tio) != 0)
        return;
    // Raw mode turns off echo, line editing and character translation, which would alter binary
    // frames.
    cfmakeraw(&tio);
    cfsetspeed(&tio, *speed);
    tcsetattr(lineFd_, TCSANOW, &tio);
    if (pipe2(stopFds_, O_CLOEXEC) != 0)
        return;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listenFd_);
        // Marks the socket as closed, so that the destructor does not close it a second time.
        listenFd_ = -1;
        return;
    }
    // Set before the thread starts; the bind used port 0, so the real number comes from
    // getsockname.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The order matters: the byte wakes the thread, the join waits until it has left its descriptors
// alone, and only then are they closed.
LoopbackGateway::~LoopbackGateway() {
    if (stopFds_[1] >= 0) {
        const char stop = 1;
        (void)!write(stopFds_[1], &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (const int fd : {listenFd_, lineFd_, stopFds_[0], stopFds_[1]})
        if (fd >= 0)
            close(fd);
}

void LoopbackGateway::serve() {
    while (waitFor(listenFd_, stopFds_[0])) {
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (mode_ == Mode::Rtu)
            relay(client);
        else
            translate(client);
        close(client);
    }
}

// Transparent: whatever comes from one side goes to the other, until the client leaves.
void LoopbackGateway::relay(int client) {
    std::uint8_t buffer[512];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {lineFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) <= 0 || fds[2].revents != 0)
            return;
        // Any event counts here, so that a hang-up leads to a read that returns 0 and ends the
        // relay.
        if (fds[0].revents != 0) {
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0 || !writeAll(lineFd_, buffer, static_cast<std::size_t>(got)))
                return;
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t got = read(lineFd_, buffer, sizeof buffer);
            if (got > 0 && !writeAll(client, buffer, static_cast<std::size_t>(got)))
                return;
        }
    }
}

// MBAP request in, RTU frame out; RTU reply in (its length from its header), MBAP reply out.
void LoopbackGateway::translate(int client) {
    // Each request is answered before the next is read, so header still holds the matching
    // transaction when the reply is built.
    for (;;) {
        std::uint8_t header[7];
        if (!readExactly(client, stopFds_[0], header, sizeof header))
            return;
        // The length covers the unit and the PDU, so 2 to 254 allows a PDU of 1 to 253 bytes. The
        // unit is already in header[6], which leaves length - 1 bytes to read.
        const std::size_t length = static_cast<std::size_t>(header[4] << 8 | header[5]);
        if (length < 2 || length > 254)
            return;
        std::vector<std::uint8_t> frame(length - 1 + 1);
        frame[0] = header[6];
        if (!readExactly(client, stopFds_[0], frame.data() + 1, length - 1))
            return;
        protocol::appendCrc(frame);
        if (!writeAll(lineFd_, frame.data(), frame.size()))
            return;
        // Three bytes, the unit and the start of the PDU, come first because an RTU frame has no
        // length field of its own; replyPduLength derives the length from them.
        std::vector<std::uint8_t> reply(3);
        if (!readExactly(lineFd_, stopFds_[0], reply.data(), 3))
            return;
        const auto pdu = protocol::replyPduLength(std::span(reply).subspan(1));
        if (!pdu)
            return;
        // Unit, PDU and two CRC bytes: a PDU of 3 bytes makes a frame of 6, of which 3 are still
        // to be read.
        reply.resize(*pdu + 3);
        if (!readExactly(lineFd_, stopFds_[0], reply.data() + 3, reply.size() - 3))
            return;
        const std::size_t answer = reply.size() - 2; // unit and PDU, no CRC
        std::vector<std::uint8_t> out = {header[0],
                                         header[1],
                                         0,
                                         0,
                                         static_cast<std::uint8_t>(answer >> 8),
                                         static_cast<std::uint8_t>(answer & 0xFF)};
        out.insert(out.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(answer));
        if (!writeAll(client, out.data(), out.size()))
            return;
    }
}

} // namespace bench
