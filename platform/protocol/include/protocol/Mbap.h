// SPDX-License-Identifier: MIT
// Modbus TCP's framing, the one codec the library, the simulator and the gateway share: each PDU
// behind a 7-byte MBAP header (transaction id, protocol id 0, the length of what follows, the
// unit id). No CRC and no gaps: a stream whose header is not one cannot be resynchronised.
#ifndef PROTOCOL_MBAP_H
#define PROTOCOL_MBAP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace protocol::mbap {

inline constexpr std::size_t kHeaderBytes = 7; // transaction, protocol, length, unit
inline constexpr std::size_t kMinLength = 2;   // unit id and function code
inline constexpr std::size_t kMaxLength = 254; // unit id and the largest PDU

struct Header {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint16_t length = 0; // of the unit id and the PDU
    std::uint8_t unit = 0;
};

// The header at the front of bytes, which must hold kHeaderBytes.
inline Header readHeader(std::span<const std::uint8_t> bytes) {
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    };
    return {word(0), word(2), word(4), bytes[6]};
}

// Why the header cannot start a Modbus TCP frame, or nullopt when it can.
inline std::optional<std::string> headerFault(const Header& header) {
    if (header.protocol != 0)
        return "protocol id " + std::to_string(header.protocol) + " is not Modbus (0)";
    if (header.length < kMinLength || header.length > kMaxLength)
        return "length " + std::to_string(header.length) + " outside 2-254";
    return std::nullopt;
}

// The whole frame's size for a header that has no fault.
constexpr std::size_t frameBytes(const Header& header) {
    return kHeaderBytes - 1 + header.length;
}

// Header and PDU, appended to out.
inline void appendFrame(std::vector<std::uint8_t>& out, std::uint16_t transaction,
                        std::uint8_t unit, std::span<const std::uint8_t> pdu) {
    const std::size_t length = pdu.size() + 1;
    const std::size_t at = out.size();
    out.resize(at + kHeaderBytes + pdu.size());
    std::uint8_t* const header = out.data() + at;
    header[0] = static_cast<std::uint8_t>(transaction >> 8);
    header[1] = static_cast<std::uint8_t>(transaction & 0xFF);
    header[2] = 0;
    header[3] = 0;
    header[4] = static_cast<std::uint8_t>(length >> 8);
    header[5] = static_cast<std::uint8_t>(length & 0xFF);
    header[6] = unit;
    for (std::size_t i = 0; i < pdu.size(); ++i)
        header[kHeaderBytes + i] = pdu[i];
}

inline std::vector<std::uint8_t> frame(std::uint16_t transaction, std::uint8_t unit,
                                       std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + pdu.size());
    appendFrame(out, transaction, unit, pdu);
    return out;
}

struct Frame {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu; // function code and data, 1-253 bytes
};

// Frames taken off a byte stream as it comes.
class Reader {
public:
    enum class Next { Incomplete, Frame, Broken };

    void append(std::span<const std::uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }

    // Frame: *out is the next whole frame. Broken: the stream is not Modbus TCP (*why says how),
    // and nothing more can be taken from it.
    Next next(Frame* out, std::string* why) {
        if (buffer_.size() < kHeaderBytes)
            return Next::Incomplete;
        const Header header = readHeader(buffer_);
        if (auto fault = headerFault(header)) {
            *why = std::move(*fault);
            return Next::Broken;
        }
        const std::size_t whole = frameBytes(header);
        if (buffer_.size() < whole)
            return Next::Incomplete;
        out->transaction = header.transaction;
        out->unit = header.unit;
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(whole);
        out->pdu.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes), end);
        buffer_.erase(buffer_.begin(), end);
        return Next::Frame;
    }

    // Bytes of a frame that has not come whole, or of frames not yet taken.
    bool pending() const { return !buffer_.empty(); }
    // Bytes enough for next() to say Frame or Broken without more input.
    bool wholeWaiting() const {
        if (buffer_.size() < kHeaderBytes)
            return false;
        const Header header = readHeader(buffer_);
        return headerFault(header) || buffer_.size() >= frameBytes(header);
    }
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

} // namespace protocol::mbap

#endif
