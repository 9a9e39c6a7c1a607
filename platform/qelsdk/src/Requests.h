// SPDX-License-Identifier: MIT
// Modbus request PDUs (function code and data, no unit id, no CRC: the framing adds those), each
// with the length of the one normal reply it may get. A builder refuses a range the module's
// calls can never need, so that such a request cannot reach the line, and says why.
#ifndef QELSDK_REQUESTS_H
#define QELSDK_REQUESTS_H

#include "ErrorRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qelsdk::detail {

inline constexpr std::size_t kMaxPdu = 253;
// Bit reads come back as one 64-bit word; coil writes take one 32-bit value.
inline constexpr int kMaxReadBitsPerRequest = 64;
inline constexpr int kMaxWriteCoilsPerRequest = 32;

struct Request {
    std::array<std::uint8_t, kMaxPdu> bytes{};
    std::size_t size = 0;
    std::size_t replyLength = 0; // of the normal reply's PDU
    // What the quantity field asks for: bits or registers read, coils or registers written.
    int quantity = 0;

    std::uint8_t function() const { return bytes[0]; }
    std::span<const std::uint8_t> pdu() const { return {bytes.data(), size}; }
};

// FC01/FC02, count 1-64.
Outcome<Request> readBitsRequest(std::uint8_t function, std::uint16_t start, int count);
// FC03/FC04, count 1-125.
Outcome<Request> readRegistersRequest(std::uint8_t function, std::uint16_t start, int count);
// FC05.
Request writeCoilRequest(std::uint16_t address, bool on);
// FC06.
Request writeRegisterRequest(std::uint16_t address, std::uint16_t value);
// FC15, count 1-32; bit i of bits is coil start + i.
Outcome<Request> writeCoilsRequest(std::uint16_t start, int count, std::uint32_t bits);
// FC16, 1-123 registers.
Outcome<Request> writeRegistersRequest(std::uint16_t start, std::span<const std::uint16_t> values);

} // namespace qelsdk::detail

#endif
