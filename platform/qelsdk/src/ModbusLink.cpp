/*
 * Runs Modbus RTU exchanges over a descriptor that is already open, leaving the CRC and the
 * reading of replies to libmodbus. readBits, writeCoil and writeCoils each build a request without
 * its CRC and pass it to transact, which keeps the silence between frames, clears old input,
 * sends, and leaves the answer in reply_. checkFunction and the calling method then examine that
 * buffer. The exchanges share reply_, lastFrameEnd_ and the libmodbus context, so they must run
 * one at a time, and reply_ is valid only until the next one.
 */
#include "ModbusLink.h"

#include "ErrorRecord.h"
#include "FrameTrace.h"

#include <cerrno>
#include <cstring>
#include <modbus.h>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace qelsdk::detail {

namespace {

// Only for the trace: libmodbus appends the real CRC when it sends.
std::uint16_t crc16(const std::uint8_t* bytes, int length) {
    // Modbus CRC: start from all ones, XOR each byte into the low end, then shift right eight
    // times, applying 0xA001 whenever a 1 falls out. The bytes 01 03 00 00 00 01 give 0x0A84.
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The buffer must hold the request and two CRC bytes, so length may be at most 262.
void traceRequest(const std::uint8_t* request, int length) {
    std::array<std::uint8_t, 264> frame{};
    std::memcpy(frame.data(), request, static_cast<std::size_t>(length));
    const std::uint16_t crc = crc16(request, length);
    // The CRC travels low byte first: 0x0A84 appears as 84 0A.
    frame[static_cast<std::size_t>(length)] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[static_cast<std::size_t>(length) + 1] = static_cast<std::uint8_t>(crc >> 8);
    traceFrame("TX", frame.data(), static_cast<std::size_t>(length) + 2);
}

bool isLostDevice(int error) {
    return error == EIO || error == ECONNRESET || error == EPIPE || error == ENXIO ||
           error == ENODEV || error == EBADF;
}

// Splits microseconds into whole seconds and the rest: 1,500,000 becomes 1 s and 500,000 us.
timeval toTimeval(Micros value) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(value.count() / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(value.count() % 1'000'000);
    return tv;
}

std::string unitText(int unit) {
    return "unit " + std::to_string(unit);
}

} // namespace

ModbusLink::ModbusLink(int fd, const LineSettings& line) : fd_(fd), timing_(line) {
    // libmodbus waits with select(), which cannot watch a descriptor past FD_SETSIZE.
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    // The device name is only used by modbus_connect, which is never called: the descriptor is
    // opened, locked and configured by SerialPort and only lent to the context.
    ctx_ = modbus_new_rtu("qelsdk", line.baud, line.parity, line.dataBits, line.stopBits);
    // A null ctx_ marks the link as unusable; transact then refuses each exchange and the
    // destructor has nothing to release.
    if (!ctx_)
        return;
    // libmodbus must not reconnect or flush on its own, because the descriptor is only lent to it.
    modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_NONE);
    modbus_set_socket(ctx_, fd_);
    const timeval byteTimeout = toTimeval(timing_.byteTimeout());
    modbus_set_byte_timeout(ctx_, static_cast<std::uint32_t>(byteTimeout.tv_sec),
                            static_cast<std::uint32_t>(byteTimeout.tv_usec));
}

ModbusLink::~ModbusLink() {
    if (!ctx_)
        return;
    // Take the descriptor back so that nothing in libmodbus closes it.
    modbus_set_socket(ctx_, -1);
    modbus_free(ctx_);
}

void ModbusLink::waitForSilence() {
    // Before the first exchange there is no earlier frame to keep a distance from.
    if (!lastFrameEnd_)
        return;
    // The gap counts from the end of the last frame, so time already spent elsewhere is credited:
    // with a 4 ms gap and 3 ms gone, about 1 ms is slept.
    const Clock::time_point ready = *lastFrameEnd_ + timing_.frameGap;
    if (Clock::now() < ready)
        std::this_thread::sleep_until(ready);
}

void ModbusLink::discardInput() {
    // Drops bytes received but not yet read, so that leftovers of an earlier exchange are not
    // taken for the next reply.
    if (tcflush(fd_, TCIFLUSH) == 0)
        return;
    // Not a terminal (a socket in tests): read away whatever is waiting.
    std::array<std::uint8_t, 256> sink{};
    pollfd pfd{fd_, POLLIN, 0};
    // A zero timeout makes poll report only what is there already, so this loop does not wait for
    // new input.
    while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
        // At end of stream the descriptor stays readable with nothing to read; leaving here keeps
        // the loop from spinning.
        if (read(fd_, sink.data(), sink.size()) <= 0)
            return;
    }
}

// A frame ends with 3.5 characters of silence; a byte inside that window belongs to the reply.
bool ModbusLink::moreBytesArrive() {
    pollfd pfd{fd_, POLLIN, 0};
    const auto gap = timing_.frameGap;
    // The gap is in microseconds and ppoll takes nanoseconds: 1750 us becomes 0 s and 1,750,000
    // ns. poll's whole milliseconds would be too coarse.
    const timespec wait{static_cast<time_t>(gap.count() / 1'000'000),
                        static_cast<long>((gap.count() % 1'000'000) * 1000)};
    if (ppoll(&pfd, 1, &wait, nullptr) <= 0 || !(pfd.revents & POLLIN))
        return false;
    std::array<std::uint8_t, 256> extra{};
    const ssize_t got = read(fd_, extra.data(), extra.size());
    if (got <= 0)
        return false;
    traceFrame("RX", extra.data(), static_cast<std::size_t>(got), "trailing");
    discardInput();
    return true;
}

// Turns the errno of a failed receive into a recorded error. It relies on reply_ having been
// zeroed before the receive, and the timeout is used only for the message text.
bool ModbusLink::receiveFailure(int unit, int error, Micros timeout) {
    traceFrame("RX", nullptr, 0, modbus_strerror(error));
    switch (error) {
    case ETIMEDOUT:
        // The buffer was zeroed and no reply starts with unit 0: a first byte means it broke off.
        if (reply_[0] != 0)
            return fail(ErrorCode::TruncatedReply, "truncated reply from " + unitText(unit));
        return fail(ErrorCode::NoResponse, "no response from " + unitText(unit) + " within " +
                                               std::to_string(timeout.count() / 1000) + " ms");
    case EMBBADCRC:
        return fail(ErrorCode::CrcError, "CRC error in the reply from " + unitText(unit));
    case EMBBADDATA:
        return fail(ErrorCode::BadReply, "malformed reply from " + unitText(unit));
    default:
        if (isLostDevice(error))
            return fail(ErrorCode::DeviceLost,
                        std::string("the port went away (") + std::strerror(error) + ")");
        return fail(ErrorCode::IoError, std::string("I/O error: ") + modbus_strerror(error));
    }
}

// Returns the length of the reply left in reply_, or 0 once a failure has been recorded. length
// leaves out the CRC and replyBytes includes it: a read of 10 bits passes 6 and 7.
int ModbusLink::transact(int unit, const std::uint8_t* request, int length, int replyBytes) {
    if (!ctx_) {
        fail(ErrorCode::IoError, "the port cannot be used");
        return 0;
    }
    waitForSilence();
    // Done after the silence, right before sending, so that bytes arriving during the wait are
    // dropped too.
    discardInput();
    // The two added bytes are the request's CRC, which takes time on the wire as well.
    const Micros timeout = margin_ ? timing_.responseTimeout(length + 2, replyBytes, *margin_)
                                   : timing_.responseTimeout(length + 2, replyBytes);
    const timeval tv = toTimeval(timeout);
    modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(tv.tv_sec),
                                static_cast<std::uint32_t>(tv.tv_usec));
    // Tells libmodbus which unit to expect in the reply; the request already carries its unit in
    // its first byte.
    modbus_set_slave(ctx_, unit);
    traceRequest(request, length);
    if (modbus_send_raw_request(ctx_, request, length) < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        // Part of the request may have gone out before the failure, so the next exchange still has
        // to keep its distance.
        lastFrameEnd_ = Clock::now();
        if (isLostDevice(error))
            fail(ErrorCode::DeviceLost,
                 std::string("the port went away (") + std::strerror(error) + ")");
        else
            fail(ErrorCode::IoError, std::string("cannot send: ") + modbus_strerror(error));
        return 0;
    }
    // Clears the previous reply, since receiveFailure reads a nonzero first byte after a timeout
    // as a reply that broke off.
    reply_.fill(0);
    const int received = modbus_receive_confirmation(ctx_, reply_.data());
    const int error = errno;
    // Set on failure as well as success, so the next request keeps the gap after a broken reply
    // too.
    lastFrameEnd_ = Clock::now();
    if (received < 0) {
        receiveFailure(unit, error, timeout);
        return 0;
    }
    // libmodbus hands back 0 for a frame addressed from another unit.
    if (received == 0 || reply_[0] != unit) {
        // When libmodbus returns 0 the frame's length is unknown, so only the address byte is
        // traced.
        traceFrame("RX", reply_.data(), received > 0 ? static_cast<std::size_t>(received) : 1,
                   "other unit");
        fail(ErrorCode::OtherUnit,
             "reply from unit " + std::to_string(reply_[0]) + ", expected " + unitText(unit));
        discardInput();
        return 0;
    }
    traceFrame("RX", reply_.data(), static_cast<std::size_t>(received));
    // The frame ended when its last byte came, not after this check: the check's wait is the
    // silence the next request needs anyway.
    if (moreBytesArrive()) {
        // The extra bytes kept the line busy past the reply, so the silence is counted again from
        // here.
        lastFrameEnd_ = Clock::now();
        fail(ErrorCode::TrailingBytes, "unexpected bytes after the reply from " + unitText(unit));
        return 0;
    }
    return received;
}

bool ModbusLink::checkFunction(int unit, std::uint8_t function) {
    // An exception reply repeats the function with its top bit set, so 0x01 comes back as 0x81,
    // and the next byte holds the exception code.
    if (reply_[1] == (function | 0x80)) {
        const int code = reply_[2];
        return fail(ErrorCode::Exception,
                    unitText(unit) + " answered exception " + std::to_string(code) + " (" +
                        exceptionName(code) + ")",
                    code);
    }
    if (reply_[1] != function)
        return fail(ErrorCode::BadReply, unitText(unit) + " answered function " +
                                             std::to_string(reply_[1]) + " to function " +
                                             std::to_string(function));
    return true;
}

// Bit i of the result is the input or coil at start + i. count must lie between 1 and 64, the
// width of the result.
std::optional<std::uint64_t> ModbusLink::readBits(int unit, std::uint8_t function,
                                                  std::uint16_t start, int count) {
    // Rounds up to whole bytes: 10 bits need (10 + 7) / 8 = 2.
    const int byteCount = (count + 7) / 8;
    const std::uint8_t request[] = {
        static_cast<std::uint8_t>(unit),       function,
        static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
        static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
    // The expected reply is unit, function and byte count, then the data and two CRC bytes: 3 + 2
    // + 2 = 7 for 10 bits.
    if (transact(unit, request, sizeof request, 3 + byteCount + 2) == 0)
        return std::nullopt;
    if (!checkFunction(unit, function))
        return std::nullopt;
    // Checked before the data is used, so the loop below reads only bytes that the reply declared.
    if (reply_[2] != byteCount) {
        fail(ErrorCode::BadReply, unitText(unit) + " sent " + std::to_string(reply_[2]) +
                                      " data bytes, expected " + std::to_string(byteCount));
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    // The first data byte holds the lowest addresses: CD 01 becomes 0x01CD.
    for (int i = 0; i < byteCount; ++i)
        bits |= static_cast<std::uint64_t>(reply_[static_cast<std::size_t>(3 + i)]) << (8 * i);
    // Clears the padding in the last byte; for 10 bits the mask is 0x3FF. A count of 64 has no
    // padding, and shifting by 64 would be undefined.
    if (count < 64)
        bits &= (std::uint64_t{1} << count) - 1;
    return bits;
}

bool ModbusLink::writeCoil(int unit, std::uint16_t address, bool on) {
    // The value field is 0xFF00 for on and 0x0000 for off, the two values this function code
    // knows.
    const std::uint8_t request[] = {static_cast<std::uint8_t>(unit),
                                    0x05,
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF),
                                    static_cast<std::uint8_t>(on ? 0xFF : 0x00),
                                    0x00};
    if (transact(unit, request, sizeof request, 8) == 0)
        return false;
    if (!checkFunction(unit, 0x05))
        return false;
    // A single-coil write is answered with an echo of the request.
    if (std::memcmp(reply_.data(), request, sizeof request) != 0)
        return fail(ErrorCode::BadReply, unitText(unit) + " did not echo the coil write");
    return true;
}

// Bit i of bits goes to the coil at start + i. count must be between 1 and 32, since both bits and
// the four data bytes of the request end there.
bool ModbusLink::writeCoils(int unit, std::uint16_t start, int count, std::uint32_t bits) {
    const int byteCount = (count + 7) / 8;
    std::array<std::uint8_t, 7 + 4> request{
        static_cast<std::uint8_t>(unit),       0x0F,
        static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
        static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF),
        static_cast<std::uint8_t>(byteCount)};
    // Low byte first: 10 coils with bits 0x2A5 are sent as A5 02.
    for (int i = 0; i < byteCount; ++i)
        request[static_cast<std::size_t>(7 + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Only the filled part of the array is sent, 9 bytes for 10 coils. The reply is 8 bytes
    // whatever the count, because it does not repeat the data.
    if (transact(unit, request.data(), 7 + byteCount, 8) == 0)
        return false;
    if (!checkFunction(unit, 0x0F))
        return false;
    // Bytes 2 to 5 hold the start address and the count, which the reply must repeat exactly.
    if (std::memcmp(reply_.data() + 2, request.data() + 2, 4) != 0)
        return fail(ErrorCode::BadReply,
                    unitText(unit) + " confirmed another range than the coils written");
    return true;
}

} // namespace qelsdk::detail
