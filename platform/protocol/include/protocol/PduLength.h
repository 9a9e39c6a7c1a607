// SPDX-License-Identifier: MIT
// How long a reply PDU (function code and data, without unit id or CRC) is, as its first bytes
// tell: an exception is function code and exception code; a read says its byte count; a write
// echoes address and quantity or value.
#ifndef PROTOCOL_PDU_LENGTH_H
#define PROTOCOL_PDU_LENGTH_H

#include "protocol/FunctionCodes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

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
