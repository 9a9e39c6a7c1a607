// SPDX-License-Identifier: MIT
#include "qelsdk/WireTiming.h"

#include "Exchange.h"

#include <protocol/LineTiming.h>

namespace qelsdk {

namespace {

Micros roundedUp(std::chrono::nanoseconds value) {
    return std::chrono::ceil<Micros>(value);
}

protocol::LineTiming timingOf(const LineSettings& line) {
    return protocol::lineTiming({line.baud, line.parity, line.dataBits, line.stopBits});
}

} // namespace

WireTiming::WireTiming(const LineSettings& line)
    : bitsPerCharacter(timingOf(line).bitsPerCharacter),
      character(roundedUp(timingOf(line).character)), frameGap(roundedUp(timingOf(line).frameGap)) {
}

Micros WireTiming::frame(int bytes) const {
    return character * bytes;
}

Micros WireTiming::wireTime(int requestBytes, int replyBytes) const {
    return frame(requestBytes + replyBytes) + 3 * frameGap;
}

Micros WireTiming::responseTimeout(int requestBytes, int replyBytes) const {
    return roundedUp(detail::responseBudget(wireTime(requestBytes, replyBytes), std::nullopt));
}

Micros WireTiming::responseTimeout(int requestBytes, int replyBytes, Micros margin) const {
    return roundedUp(detail::responseBudget(wireTime(requestBytes, replyBytes), margin));
}

} // namespace qelsdk
