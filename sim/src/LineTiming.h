// How long characters and the silences between frames last on a serial line.
#ifndef DIOSIM_LINE_TIMING_H
#define DIOSIM_LINE_TIMING_H

#include <chrono>

namespace diosim {

struct LineTiming {
    int bitsPerCharacter = 10; // start + data + parity + stop
    std::chrono::nanoseconds character{};
    // The silence that ends a frame: 3.5 characters, fixed at 1.75 ms above 19200 baud.
    std::chrono::nanoseconds frameGap{};

    std::chrono::nanoseconds bytes(std::size_t count) const {
        return character * static_cast<long long>(count);
    }
};

LineTiming lineTiming(int baud, char parity, int dataBits, int stopBits);

} // namespace diosim

#endif
