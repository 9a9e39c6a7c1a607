// SPDX-License-Identifier: MIT
#include "qelsdk/WireTiming.h"

#include "Exchange.h"

#include <protocol/LineTiming.h>

namespace qelsdk {

namespace {

// Rounds up so that a time is never given shorter than it is: 1041667 ns becomes 1042 µs, not
// 1041.
Micros roundedUp(std::chrono::nanoseconds value) {
    return std::chrono::ceil<Micros>(value);
}

protocol::LineTiming timingOf(const LineSettings& line) {
    return protocol::lineTiming(line);
}

} // namespace

WireTiming::WireTiming(const LineSettings& line)
    : bitsPerCharacter(timingOf(line).bitsPerCharacter),
      character(roundedUp(timingOf(line).character)), frameGap(roundedUp(timingOf(line).frameGap)),
      line_(line) {}

// Multiplies the already rounded character time, so the excess grows with length: 8 characters of
// 1041667 ns give 8336 µs, where rounding the sum would give 8334.
Micros WireTiming::frame(int bytes) const {
    return character * bytes;
}

// The exchange's own time as the framing counts it, so that these are the deadlines it keeps.
std::chrono::nanoseconds WireTiming::wireTime(int requestBytes, int replyBytes) const {
    return timingOf(line_).exchange(static_cast<std::size_t>(requestBytes),
                                    static_cast<std::size_t>(replyBytes));
}

// The budget is worked out in nanoseconds and rounded once, at the end. With no margin given,
// std::nullopt leaves that choice to responseBudget.
Micros WireTiming::responseTimeout(int requestBytes, int replyBytes) const {
    return roundedUp(detail::responseBudget(wireTime(requestBytes, replyBytes), std::nullopt));
}

Micros WireTiming::responseTimeout(int requestBytes, int replyBytes, Micros margin) const {
    return roundedUp(detail::responseBudget(wireTime(requestBytes, replyBytes), margin));
}

} // namespace qelsdk
