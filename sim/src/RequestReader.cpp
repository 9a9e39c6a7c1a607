// SPDX-License-Identifier: MIT
#include "RequestReader.h"

#include <posixio/ErrnoText.h>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <protocol/Crc16.h>

namespace zarvell::sim {

namespace {

constexpr std::size_t kMinFrame = protocol::kMinRtuFrame;

std::string bytesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

bool goodFrame(std::span<const std::uint8_t> frame, std::size_t length) {
    return frame.size() == length && protocol::crcMatches(frame);
}

bool isMultipleWrite(std::uint8_t function) {
    return function == protocol::function::kWriteMultipleCoils ||
           function == protocol::function::kWriteMultipleRegisters;
}

RequestReader::Result failed(int error) {
    return {RequestReader::Outcome::Bad, {}, 0, error, posixio::errnoText(error)};
}

} // namespace

std::optional<std::size_t> requestFrameLength(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2)
        return std::nullopt;
    const std::uint8_t function = frame[1];
    if (function >= protocol::function::kReadCoils &&
        function <= protocol::function::kWriteSingleRegister)
        return 8; // unit, function, address, quantity or value, CRC
    if (isMultipleWrite(function)) {
        if (frame.size() < 7)
            return std::nullopt;
        return 9 + std::size_t{frame[6]}; // ... quantity, byte count, the data, CRC
    }
    return std::nullopt;
}

RequestReader::RequestReader(int fd, std::chrono::nanoseconds silence, std::vector<int> units)
    : fd_(fd), silence_(silence), units_(std::move(units)) {}

// Reads no further than the header says the frame goes, so that requests queued behind it stay
// where they are; a frame whose header cannot tell (an unknown function, or one that promises
// more than is coming) is over at the silence.
RequestReader::Result RequestReader::read() {
    std::size_t size = 0;
    // Called when there are bytes to read; after that each read waits for bytes first, so that a
    // blocking descriptor does not hold the reader past the silence.
    for (bool first = true;; first = false) {
        if (!first) {
            pollfd readable{fd_, POLLIN, 0};
            const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(silence_);
            const timespec wait{static_cast<time_t>(quiet.count()),
                                static_cast<long>((silence_ - quiet).count())};
            const int ready = ppoll(&readable, 1, &wait, nullptr);
            if (ready == 0)
                return judge(size);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return failed(errno);
            }
        }
        const auto frame = std::span<const std::uint8_t>(buffer_.data(), size);
        const auto length = requestFrameLength(frame);
        std::size_t want = buffer_.size() - size;
        if (size < 2)
            want = 2 - size;
        else if (length && *length > size)
            want = std::min(want, *length - size);
        else if (!length && isMultipleWrite(frame[1]))
            want = 7 - size; // up to the byte count
        const ssize_t got = ::read(fd_, buffer_.data() + size, want);
        if (got == 0)
            return {Outcome::Bad, {}, 0, ECONNRESET, "the other end closed"};
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failed(errno);
        }
        size += static_cast<std::size_t>(got);
        const auto arrived = std::span<const std::uint8_t>(buffer_.data(), size);
        // A whole request is taken at once: waiting out a silence after each would slow every
        // exchange by it.
        if (const auto whole = requestFrameLength(arrived); whole && goodFrame(arrived, *whole))
            return request(arrived);
        if (size == buffer_.size())
            return judge(size); // longer than any frame
    }
}

// A frame that ended: the request at its start, else one at its end behind noise that ran into
// it (as after a frame that promised more than it held), else what it was instead.
RequestReader::Result RequestReader::judge(std::size_t size) const {
    const auto frame = std::span<const std::uint8_t>(buffer_.data(), size);
    if (size == 0)
        return {Outcome::Bad, {}, 0, 0, "nothing came"};
    const auto length = requestFrameLength(frame);
    // A function whose length only the CRC can tell: the module refuses it with exception 1.
    if (!length && size >= kMinFrame && !isMultipleWrite(frame[1]) && protocol::crcMatches(frame))
        return request(frame);
    for (std::size_t at = 1; at + kMinFrame <= size; ++at) {
        const auto tail = frame.subspan(at);
        if (const auto tailLength = requestFrameLength(tail);
            tailLength && goodFrame(tail, *tailLength))
            return request(tail);
    }
    if (length && size < *length)
        return {Outcome::Bad,
                {},
                0,
                0,
                "truncated: " + std::to_string(size) + " of the " + std::to_string(*length) +
                    " bytes its header says"};
    if (length)
        return {Outcome::Bad, {}, 0, 0, "CRC error"};
    return {Outcome::Bad, {}, 0, 0, "noise (" + bytesText(size) + ")"};
}

RequestReader::Result RequestReader::request(std::span<const std::uint8_t> frame) const {
    if (!serves(frame[0]) && frame[0] != protocol::kBroadcastUnit)
        return {Outcome::OtherUnit, {}, frame[0], 0, {}};
    return {Outcome::Request, frame, 0, 0, {}};
}

bool RequestReader::serves(int unit) const {
    return std::find(units_.begin(), units_.end(), unit) != units_.end();
}

} // namespace zarvell::sim
