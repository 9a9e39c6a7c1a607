#include "LineTiming.h"

namespace diosim {

LineTiming lineTiming(int baud, char parity, int dataBits, int stopBits) {
    LineTiming t;
    t.bitsPerCharacter = 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
    const long long perSecond = 1'000'000'000LL;
    t.character = std::chrono::nanoseconds(perSecond * t.bitsPerCharacter / (baud > 0 ? baud : 1));
    if (baud > 19200) {
        t.frameGap = std::chrono::microseconds(1750);
    } else {
        t.frameGap = t.character * 7 / 2;
    }
    return t;
}

} // namespace diosim
