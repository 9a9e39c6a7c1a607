// SPDX-License-Identifier: MIT
#include "RtuFrameDecoder.h"

#include <protocol/Crc16.h>
#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

namespace qelsdk::detail {

namespace {

std::string bytesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

std::optional<std::size_t> rtuFrameLength(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2)
        return std::nullopt;
    const auto pdu = protocol::replyPduLength(frame.subspan(1));
    if (!pdu)
        return std::nullopt;
    return *pdu + kRtuOverhead;
}

bool goodRtuFrame(std::span<const std::uint8_t> frame, std::size_t length) {
    return frame.size() >= length && protocol::crcMatches(frame.first(length));
}

FrameVerdict classifyRtuFrame(std::span<const std::uint8_t> frame, std::uint8_t unit) {
    const std::size_t size = frame.size();
    FrameVerdict verdict;
    // The reply at the start of the frame, maybe with bytes after it.
    if (frame[0] == unit) {
        const auto length = rtuFrameLength(frame);
        if (length && goodRtuFrame(frame, *length)) {
            verdict.reply = true;
            verdict.length = *length;
            verdict.trailing = size - *length;
            return verdict;
        }
        // A function this system does not speak: the CRC of the whole frame decides.
        if (!length && size >= protocol::kMinRtuFrame && protocol::crcMatches(frame)) {
            verdict.reply = true;
            verdict.length = size;
            return verdict;
        }
    }
    // The reply at the end of the frame, with noise ahead of it and no gap between.
    for (std::size_t at = 1; at + protocol::kMinRtuFrame <= size; ++at) {
        if (frame[at] != unit)
            continue;
        const auto tail = frame.subspan(at);
        const auto length = rtuFrameLength(tail);
        if (length && *length == tail.size() && goodRtuFrame(tail, *length)) {
            verdict.reply = true;
            verdict.offset = at;
            verdict.length = *length;
            return verdict;
        }
    }
    Finding& seen = verdict.finding;
    if (frame[0] == unit) {
        const auto length = rtuFrameLength(frame);
        seen.rank = 3;
        if (length && size >= *length) {
            seen.code = ErrorCode::CrcError;
            seen.head = "CRC error in the reply";
            verdict.note = "CRC error";
        } else {
            seen.code = ErrorCode::TruncatedReply;
            seen.head = "truncated reply";
            seen.tail = " (" + std::to_string(size) +
                        (length ? " of " + std::to_string(*length) : std::string()) + " bytes)";
            verdict.note = "truncated";
        }
    } else if (size >= protocol::kMinRtuFrame && protocol::crcMatches(frame)) {
        seen.rank = 2;
        seen.code = ErrorCode::OtherUnit;
        seen.head = "reply from unit " + std::to_string(frame[0]) + " instead of a reply";
        verdict.note = "another unit";
    } else {
        seen.rank = 1;
        seen.code = ErrorCode::Noise;
        seen.head = "noise (" + bytesText(size) + ") instead of a reply";
    }
    return verdict;
}

// The start of this unit's reply to this function waits for the rest until the deadline: a USB
// adapter or a busy gateway may pause inside a frame, and the header says how much is still to
// come. A reply that is whole is taken at once, with what arrived along with it (trailing bytes
// that came later are dropped as left-overs before the next request): waiting out a pause after
// every reply would cost each call 1.5 characters. Anything else is over after the frame gap.
std::optional<std::chrono::nanoseconds> rtuSilenceToEnd(std::span<const std::uint8_t> frame,
                                                        std::uint8_t unit, std::uint8_t function,
                                                        std::chrono::nanoseconds frameGap) {
    if (frame[0] != unit)
        return frameGap;
    if (frame.size() >= 2 && frame[1] != function &&
        frame[1] != (function | protocol::function::kExceptionFlag))
        return frameGap;
    const auto length = rtuFrameLength(frame);
    if (!length || frame.size() < *length)
        return std::nullopt;
    if (goodRtuFrame(frame, *length))
        return std::chrono::nanoseconds::zero();
    return frameGap;
}

} // namespace qelsdk::detail
