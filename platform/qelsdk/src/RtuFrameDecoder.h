// SPDX-License-Identifier: MIT
// What bytes read off an RTU line are, judged without any I/O: a frame's length as its header
// tells it, whether a frame that ended holds this unit's reply (at its start, maybe with bytes
// after it, or at its end behind noise), what it was instead, and how long the line must stay
// silent before the bytes so far count as a whole frame.
#ifndef QELSDK_RTU_FRAME_DECODER_H
#define QELSDK_RTU_FRAME_DECODER_H

#include "qelsdk/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qelsdk::detail {

// Unit id and CRC around the PDU.
inline constexpr std::size_t kRtuOverhead = 3;

// The whole frame's length as its header tells it, from the unit id on; nullopt while too few
// bytes have come to tell, or for a function this system does not speak.
std::optional<std::size_t> rtuFrameLength(std::span<const std::uint8_t> frame);
// The first length bytes have come and their CRC holds.
bool goodRtuFrame(std::span<const std::uint8_t> frame, std::size_t length);

// What a frame that was not the reply turned out to be; the most telling one becomes the
// reason when no reply comes.
struct Finding {
    int rank = 0; // 0 nothing, 1 noise, 2 another unit, 3 a damaged reply of this unit
    ErrorCode code = ErrorCode::NoResponse;
    std::string head;
    std::string tail;
};

struct FrameVerdict {
    // The reply, when the frame holds one: the whole RTU frame at offset (noise before it when
    // offset > 0), length bytes, and trailing bytes after it.
    bool reply = false;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t trailing = 0;
    // Otherwise what the frame was, and its note for the trace.
    Finding finding;
    const char* note = "noise";
};

// A frame that ended (silence followed it, or it outgrew any frame), as unit's reply.
FrameVerdict classifyRtuFrame(std::span<const std::uint8_t> frame, std::uint8_t unit);

// How long the line must stay silent after the bytes so far before they count as a whole frame:
// zero for this unit's whole reply to function, nullopt while the start of one waits for the
// rest (until the deadline), else frameGap.
std::optional<std::chrono::nanoseconds> rtuSilenceToEnd(std::span<const std::uint8_t> frame,
                                                        std::uint8_t unit, std::uint8_t function,
                                                        std::chrono::nanoseconds frameGap);

} // namespace qelsdk::detail

#endif
