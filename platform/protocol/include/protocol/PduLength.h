// SPDX-License-Identifier: MIT
// How long a reply PDU (function code and data, without unit id or CRC) is: as the reply's first
// bytes tell it (an exception is function code and exception code; a read says its byte count; a
// write echoes address and quantity or value), and as the request asks for it. The one place
// that knows these lengths.
#ifndef PROTOCOL_PDU_LENGTH_H
#define PROTOCOL_PDU_LENGTH_H

#include "protocol/FunctionCodes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

// The data bytes of a read reply carrying count bits (coils, inputs) or count registers.
constexpr std::size_t readDataBytes(bool bits, std::size_t count) {
    return bits ? (count + 7) / 8 : 2 * count;
}

// The length of the normal reply to a request PDU, or nullopt for a function this system does
// not speak. A read too short to name its quantity asks for none.
constexpr std::optional<std::size_t> normalReplyLength(std::span<const std::uint8_t> request) {
    if (request.empty())
        return std::nullopt;
    const std::size_t quantity =
        request.size() >= 5 ? (std::size_t{request[3]} << 8) | request[4] : 0;
    switch (request[0]) {
    case function::kReadCoils:
    case function::kReadDiscreteInputs:
        return 2 + readDataBytes(true, quantity);
    case function::kReadHoldingRegisters:
    case function::kReadInputRegisters:
        return 2 + readDataBytes(false, quantity);
    case function::kWriteSingleCoil:
    case function::kWriteSingleRegister:
    case function::kWriteMultipleCoils:
    case function::kWriteMultipleRegisters:
        return 5;
    default:
        return std::nullopt;
    }
}

// nullopt while too few bytes have come to tell, or for a function this system does not speak.
constexpr std::optional<std::size_t> replyPduLength(std::span<const std::uint8_t> pdu) {
    if (pdu.empty())
        return std::nullopt;
    const std::uint8_t code = pdu[0];
    if ((code & function::kExceptionFlag) != 0)
        return 2;
    switch (code) {
    case function::kReadCoils:
    case function::kReadDiscreteInputs:
    case function::kReadHoldingRegisters:
    case function::kReadInputRegisters:
        if (pdu.size() < 2)
            return std::nullopt;
        return std::size_t{2} + pdu[1];
    case function::kWriteSingleCoil:
    case function::kWriteSingleRegister:
    case function::kWriteMultipleCoils:
    case function::kWriteMultipleRegisters:
        return 5;
    default:
        return std::nullopt;
    }
}

} // namespace protocol

#endif
