// SPDX-License-Identifier: MIT
#include "RequestReader.h"

#include <algorithm>
#include <cerrno>

#include <sys/ioctl.h>
#include <unistd.h>

#include <protocol/Crc16.h>
#include <protocol/FunctionCodes.h>

namespace diosim {

RequestReader::RequestReader(int fd, const std::string& device, const LineSettings& line,
                             std::vector<int> units)
    : fd_(fd), device_(device), line_(line), units_(std::move(units)) {
    open();
}

RequestReader::~RequestReader() {
    if (ctx_ != nullptr) {
        modbus_free(ctx_); // leaves the descriptor open: it is not ours
    }
}

void RequestReader::open() {
    if (ctx_ != nullptr) {
        modbus_free(ctx_);
    }
    ctx_ =
        modbus_new_rtu(device_.c_str(), line_.baud, line_.parity, line_.dataBits, line_.stopBits);
    if (ctx_ == nullptr) {
        return;
    }
    // Never connected: it reads our own descriptor, and modbus_close would restore settings
    // and close it.
    modbus_set_socket(ctx_, fd_);
    modbus_set_slave(ctx_, units_.front());
    modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_NONE);
}

namespace {

std::size_t pendingBytes(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

RequestReader::Result RequestReader::read() {
    const std::size_t before = pendingBytes(fd_);
    const int n = modbus_receive(ctx_, buffer_.data());
    if (n < 0) {
        const int error = errno;
        if (error == EMBBADCRC) {
            if (const auto whole = wholeBurst(before)) {
                return {Outcome::Request, *whole, 0, 0};
            }
        }
        discardPending();
        return {Outcome::Bad, {}, 0, error};
    }
    if (n == 0) {
        const auto ours = requestForAnotherOfOurs();
        // libmodbus would now take the next frame as the other unit's reply, as on a shared bus.
        // Here nobody else answers, so the next frame is a request: start afresh.
        open();
        if (ours) {
            return {Outcome::Request, *ours, 0, 0};
        }
        return {Outcome::OtherUnit, {}, buffer_[0], 0};
    }
    return {Outcome::Request,
            std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)), 0, 0};
}

// libmodbus knows a frame's length only for the functions it implements; for any other it takes
// the function code alone, the CRC check fails and the rest is left behind. A client writes a frame
// in one go, so when what arrived together is one frame with a good CRC, that is the request (to be
// refused as an unsupported function).
std::optional<std::span<const std::uint8_t>> RequestReader::wholeBurst(std::size_t arrived) {
    const std::size_t left = pendingBytes(fd_);
    if (left == 0 || left > arrived || arrived > buffer_.size()) {
        return std::nullopt;
    }
    std::size_t size = arrived - left;
    while (size < arrived) {
        const ssize_t got = ::read(fd_, buffer_.data() + size, arrived - size);
        if (got <= 0) {
            return std::nullopt;
        }
        size += static_cast<std::size_t>(got);
    }
    // Bytes that came after a silence leave too few here to be a frame at all.
    if (size < static_cast<std::size_t>(protocol::kMinRtuFrame)) {
        return std::nullopt;
    }
    const auto frame = std::span<const std::uint8_t>(buffer_.data(), size);
    if ((!serves(frame[0]) && frame[0] != protocol::kBroadcastUnit) ||
        !protocol::crcMatches(frame)) {
        return std::nullopt;
    }
    return frame;
}

bool RequestReader::serves(int unit) const {
    return std::find(units_.begin(), units_.end(), unit) != units_.end();
}

// libmodbus filters on one unit id and has read the whole frame of another one's request when it
// says so; when that unit is another of ours, the frame is taken from its header.
std::optional<std::span<const std::uint8_t>> RequestReader::requestForAnotherOfOurs() const {
    if (units_.size() < 2 || !serves(buffer_[0])) {
        return std::nullopt;
    }
    std::size_t length = 8; // unit, function, address, quantity or value, CRC
    const std::uint8_t function = buffer_[1];
    if (function == protocol::function::kWriteMultipleCoils ||
        function == protocol::function::kWriteMultipleRegisters) {
        length = 9 + std::size_t{buffer_[6]};
    } else if (function < protocol::function::kReadCoils ||
               function > protocol::function::kWriteSingleRegister) {
        return std::nullopt;
    }
    const auto frame = std::span<const std::uint8_t>(buffer_.data(), length);
    if (length > buffer_.size() || !protocol::crcMatches(frame)) {
        return std::nullopt;
    }
    return frame;
}

// After a frame it could not take, the rest of what came with it is no frame either.
void RequestReader::discardPending() {
    std::array<std::uint8_t, 256> scrap{};
    while (pendingBytes(fd_) > 0 && ::read(fd_, scrap.data(), scrap.size()) > 0) {
    }
}

} // namespace diosim
