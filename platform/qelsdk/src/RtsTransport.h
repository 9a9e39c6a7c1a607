// SPDX-License-Identifier: MIT
// A serial port whose RS-485 driver is switched by RTS from here (rs485 = "rts"): RTS goes active,
// the request is sent, and RTS drops only once its last character has left the UART, so that the
// module's reply finds the line free.
#ifndef QELSDK_RTS_TRANSPORT_H
#define QELSDK_RTS_TRANSPORT_H

#include "Transport.h"

#include <chrono>

namespace qelsdk::detail {

struct RtsTiming {
    bool activeHigh = true;
    std::chrono::microseconds before{0}; // after raising RTS, before the first character
    std::chrono::microseconds after{0};  // after the last character, before dropping RTS
    std::chrono::nanoseconds character{};
};

class RtsTransport final : public Transport {
public:
    RtsTransport(int fd, std::string name, RtsTiming timing);

    // Whether RTS can be driven on fd at all, and leaves it inactive; errno when not.
    static int prepare(int fd, bool activeHigh);

    std::string_view name() const override { return line_.name(); }
    IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    IoResult read(std::span<std::uint8_t> into, Clock::time_point until) override {
        return line_.read(into, until);
    }
    std::size_t discardInput() override { return line_.discardInput(); }

private:
    int fd_;
    DescriptorTransport line_;
    RtsTiming timing_;
};

} // namespace qelsdk::detail

#endif
