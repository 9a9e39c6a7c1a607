// SPDX-License-Identifier: MIT
// A line opened to pass Modbus request PDUs through as they are, whatever their function code:
// one request to one unit and its reply by the exchange's deadline, or a broadcast followed by the
// turnaround delay. The line is opened as Session opens it (port file, device, RS-485, echo,
// response timeout and retries) and framed by the same code, so a gateway needs no register map
// and no framing of its own.
#ifndef QELSDK_RAW_EXCHANGE_H
#define QELSDK_RAW_EXCHANGE_H

#include "qelsdk/Export.h"
#include "qelsdk/ConnectionString.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qelsdk {

class Session;

class QELSDK_CORE_API RawExchange {
public:
    enum class Outcome {
        Reply,    // a reply of the unit to this function (a normal one or an exception)
        NoReply,  // nothing by the deadline
        Damaged,  // something came, but no whole reply of this unit (CRC, truncated, noise)
        LineLost, // the line itself failed: the adapter went away, an I/O error
    };
    struct Result {
        Outcome outcome = Outcome::NoReply;
        std::vector<std::uint8_t> pdu; // Reply: function code and data
    };

    // nullptr on failure, with the reason in lastError(), as Session::open.
    static std::unique_ptr<RawExchange> open(const LineSettings& line);
    ~RawExchange();
    RawExchange(const RawExchange&) = delete;
    RawExchange& operator=(const RawExchange&) = delete;

    // "/dev/ttyUSB0, 9600 8N1", or HOST:PORT for a network device.
    std::string description() const;

    // pdu: function code and data, 1-253 bytes; unit 1-247. The reason of anything but a reply is
    // in lastError().
    Result exchange(int unit, std::span<const std::uint8_t> pdu);
    // Sends pdu to every unit (unit 0), awaits no reply, then keeps the line quiet for turnaround
    // so that the units have done before the next request. Reply when it went out.
    Outcome broadcast(std::span<const std::uint8_t> pdu, std::chrono::microseconds turnaround);

    // True when the serial device has hung up (an adapter unplugged), seen without reading from
    // it, so that an idle line's loss is noticed too. False for a network device, whose loss
    // shows at the next exchange.
    bool hungUp() const;

    // The time both frames of an exchange of these PDU sizes take on the line.
    std::chrono::nanoseconds wireTime(std::size_t requestPdu, std::size_t replyPdu);

private:
    explicit RawExchange(std::unique_ptr<Session> session);
    Result once(int unit, std::span<const std::uint8_t> pdu);

    std::unique_ptr<Session> session_;
};

} // namespace qelsdk

#endif
