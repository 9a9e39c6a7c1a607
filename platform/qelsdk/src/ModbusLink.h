// One Modbus RTU conversation over a descriptor, through libmodbus: the request goes out after the
// line has been silent for 3.5 characters, the reply is checked for unit, CRC, length, exception
// and trailing bytes, and every fault becomes a specific reason.
#ifndef QELSDK_MODBUS_LINK_H
#define QELSDK_MODBUS_LINK_H

#include "qelsdk/LineSettings.h"
#include "qelsdk/WireTiming.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

typedef struct _modbus modbus_t;

namespace qelsdk::detail {

class ModbusLink {
public:
    ModbusLink(int fd, const LineSettings& line);
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    bool usable() const { return ctx_ != nullptr; }
    void setResponseMargin(std::optional<Micros> margin) { margin_ = margin; }

    // FC01/FC02; bit i of the result is address start + i. count is 1-64.
    std::optional<std::uint64_t> readBits(int unit, std::uint8_t function, std::uint16_t start,
                                          int count);
    bool writeCoil(int unit, std::uint16_t address, bool on);                      // FC05
    bool writeCoils(int unit, std::uint16_t start, int count, std::uint32_t bits); // FC15

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFrame = 260;

    // Sends request (unit, function, data; the CRC is added) and receives a reply of
    // replyBytes (CRC included) into reply_. Returns the reply length, or 0 after a failure.
    int transact(int unit, const std::uint8_t* request, int length, int replyBytes);
    bool checkFunction(int unit, std::uint8_t function);
    void waitForSilence();
    void discardInput();
    bool moreBytesArrive();
    bool receiveFailure(int unit, int error, Micros timeout);

    int fd_;
    WireTiming timing_;
    modbus_t* ctx_ = nullptr;
    std::optional<Clock::time_point> lastFrameEnd_;
    std::optional<Micros> margin_;
    std::array<std::uint8_t, kMaxFrame> reply_{};
};

} // namespace qelsdk::detail

#endif
