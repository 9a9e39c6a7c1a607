// SPDX-License-Identifier: MIT
// Time on the wire for a line's settings: how long a character and a frame take, the silence
// that separates frames (3.5 characters; a fixed 1750 us above 19200 baud, where character
// times become too short for a UART's timer to resolve) and how long one exchange keeps the line.
#ifndef PROTOCOL_LINE_TIMING_H
#define PROTOCOL_LINE_TIMING_H

#include "protocol/LineSettings.h"

#include <chrono>
#include <cstddef>

namespace protocol {

struct LineTiming {
    int bitsPerCharacter = 10; // start + data + parity + stop
    std::chrono::nanoseconds character{};
    std::chrono::nanoseconds frameGap{};

    constexpr std::chrono::nanoseconds bytes(std::size_t count) const {
        return character * static_cast<long long>(count);
    }
    // One request and its reply, frames of these sizes (unit id and CRC included): the silence
    // before the request, both frames, the module's silence before it answers and the one that
    // ends its reply.
    constexpr std::chrono::nanoseconds exchange(std::size_t requestBytes,
                                                std::size_t replyBytes) const {
        return bytes(requestBytes + replyBytes) + 3 * frameGap;
    }
};

inline constexpr std::chrono::microseconds kFastLineFrameGap{1750};
inline constexpr int kFastLineAbove = 19200;

constexpr LineTiming lineTiming(const LineSettings& line) {
    LineTiming t;
    t.bitsPerCharacter = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    const long long perSecond = 1'000'000'000LL;
    const long long baud = line.baud > 0 ? line.baud : 1;
    // Rounded up: a wait shorter than the line needs is the mistake to avoid.
    t.character = std::chrono::nanoseconds((perSecond * t.bitsPerCharacter + baud - 1) / baud);
    if (line.baud > kFastLineAbove)
        t.frameGap = kFastLineFrameGap;
    else
        t.frameGap = (t.character * 7 + std::chrono::nanoseconds(1)) / 2;
    return t;
}

} // namespace protocol

#endif
