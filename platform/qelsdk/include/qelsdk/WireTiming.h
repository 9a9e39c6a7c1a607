// SPDX-License-Identifier: MIT
// Time on the wire for a line's settings: how long characters and frames take, the silence that
// must separate frames, and the timeouts derived from them.
#ifndef QELSDK_WIRE_TIMING_H
#define QELSDK_WIRE_TIMING_H

#include "qelsdk/Export.h"
#include "qelsdk/ConnectionString.h"

#include <chrono>

namespace qelsdk {

using Micros = std::chrono::microseconds;

struct QELSDK_CORE_API WireTiming {
    explicit WireTiming(const LineSettings& line);

    int bitsPerCharacter; // start + data + parity + stop
    Micros character;
    Micros frameGap; // 3.5 characters; a fixed 1750 us above 19200 baud

    Micros frame(int bytes) const;
    // The deadline of one RTU exchange with frames of these sizes (CRC included): the silence
    // before the request, both frames, the silence before and after the reply, and a margin for
    // the module to think; capped so that an absent module fails a call well within a second.
    Micros responseTimeout(int requestBytes, int replyBytes) const;
    // The same with margin as the module's time to think, uncapped: for a caller that sets it.
    Micros responseTimeout(int requestBytes, int replyBytes, Micros margin) const;
    static constexpr Micros kDefaultMargin{100'000};
    static constexpr Micros kResponseCap{500'000};

private:
    std::chrono::nanoseconds wireTime(int requestBytes, int replyBytes) const;

    LineSettings line_;
};

} // namespace qelsdk

#endif
