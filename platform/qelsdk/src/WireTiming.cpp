#include "qelsdk/WireTiming.h"

#include <algorithm>

namespace qelsdk {

namespace {
constexpr Micros kResponseMargin{100'000};
constexpr Micros kResponseCap{500'000};
constexpr Micros kByteMargin{50'000};
constexpr Micros kFastLineGap{1'750};
} // namespace

WireTiming::WireTiming(const LineSettings& line)
    : bitsPerCharacter(1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits),
      character((bitsPerCharacter * 1'000'000LL + line.baud - 1) / std::max(line.baud, 1)),
      frameGap(line.baud > 19200 ? kFastLineGap : Micros((character.count() * 7 + 1) / 2)) {}

Micros WireTiming::frame(int bytes) const {
    return character * bytes;
}

Micros WireTiming::responseTimeout(int requestBytes, int replyBytes) const {
    return std::min(frame(requestBytes + replyBytes) + frameGap + kResponseMargin, kResponseCap);
}

Micros WireTiming::responseTimeout(int requestBytes, int replyBytes, Micros margin) const {
    return frame(requestBytes + replyBytes) + frameGap + margin;
}

Micros WireTiming::byteTimeout() const {
    return kByteMargin + character * 2;
}

} // namespace qelsdk
