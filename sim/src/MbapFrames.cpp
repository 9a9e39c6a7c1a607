// SPDX-License-Identifier: MIT
#include "MbapFrames.h"

namespace diosim {

namespace {

// Unit id and the longest PDU.
constexpr std::size_t kLongestBody = 1 + 253;

// Needs at + 1 inside bytes, since nothing here checks it. next() calls it only once the six
// header bytes have arrived.
std::uint16_t be16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

} // namespace

void MbapReader::append(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// Takes at most one request per call, so a caller repeats it until the result is not Request.
// Broken and Incomplete leave pending_ untouched, so after Broken each later call gives Broken
// again.
MbapReader::Next MbapReader::next(MbapRequest* request) {
    if (pending_.size() < kMbapHeader) {
        return Next::Incomplete;
    }
    const std::uint16_t protocolId = be16(pending_, 2);
    const std::size_t length = be16(pending_, 4);
    // The length counts the unit id and the PDU, so 2 is a unit id with a bare function code.
    // Checking before the body has arrived refuses a bad header without waiting for bytes.
    if (protocolId != 0 || length < 2 || length > kLongestBody) {
        return Next::Broken;
    }
    if (pending_.size() < kMbapHeader + length) {
        return Next::Incomplete;
    }
    request->transaction = be16(pending_, 0);
    const auto body = pending_.begin() + static_cast<std::ptrdiff_t>(kMbapHeader);
    request->unitAndPdu.assign(body, body + static_cast<std::ptrdiff_t>(length));
    // Only this request goes: with a length of 6, 12 bytes are erased and whatever followed moves
    // to the front.
    pending_.erase(pending_.begin(), body + static_cast<std::ptrdiff_t>(length));
    return Next::Request;
}

std::vector<std::uint8_t> mbapFrame(std::uint16_t transaction,
                                    std::span<const std::uint8_t> unitAndPdu) {
    const auto length = static_cast<std::uint16_t>(unitAndPdu.size());
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(transaction >> 8),
                                    static_cast<std::uint8_t>(transaction & 0xFF),
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF)};
    frame.insert(frame.end(), unitAndPdu.begin(), unitAndPdu.end());
    return frame;
}

} // namespace diosim
