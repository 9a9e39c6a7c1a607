// SPDX-License-Identifier: MIT
#include "MbapStream.h"

#include <protocol/FunctionCodes.h>

namespace gateway {

namespace {

constexpr std::size_t kHeader = 7;      // transaction, protocol, length, unit
constexpr std::size_t kMinLength = 2;   // unit id and function code
constexpr std::size_t kMaxLength = 254; // unit id and the largest PDU

unsigned word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (unsigned{bytes[at]} << 8) | bytes[at + 1];
}

} // namespace

void MbapStream::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

bool MbapStream::wholeWaiting() const {
    if (buffer_.size() < kHeader)
        return false;
    const unsigned length = word(buffer_, 4);
    return word(buffer_, 2) != 0 || length < kMinLength || length > kMaxLength ||
           buffer_.size() >= kHeader - 1 + length;
}

MbapStream::Next MbapStream::next(ClientRequest* out, std::string* why) {
    if (buffer_.size() < kHeader)
        return Next::Incomplete;
    const unsigned protocol = word(buffer_, 2);
    const unsigned length = word(buffer_, 4);
    if (protocol != 0) {
        *why = "protocol id " + std::to_string(protocol) + " is not Modbus (0)";
        return Next::Broken;
    }
    if (length < kMinLength || length > kMaxLength) {
        *why = "length " + std::to_string(length) + " outside 2-254";
        return Next::Broken;
    }
    const std::size_t whole = kHeader - 1 + length;
    if (buffer_.size() < whole)
        return Next::Incomplete;
    out->transaction = static_cast<std::uint16_t>(word(buffer_, 0));
    out->unit = buffer_[6];
    out->pdu.assign(buffer_.begin() + kHeader,
                    buffer_.begin() + static_cast<std::ptrdiff_t>(whole));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(whole));
    return Next::Request;
}

std::vector<std::uint8_t> mbapReply(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> pdu) {
    const std::size_t length = pdu.size() + 1;
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(transaction >> 8),
                                    static_cast<std::uint8_t>(transaction & 0xFF),
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

std::vector<std::uint8_t> mbapException(std::uint16_t transaction, std::uint8_t unit,
                                        std::uint8_t function, std::uint8_t code) {
    const std::uint8_t pdu[2] = {
        static_cast<std::uint8_t>(function | protocol::function::kExceptionFlag), code};
    return mbapReply(transaction, unit, pdu);
}

} // namespace gateway
