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

enum class RequestForm {
    WellFormed, // a module can answer it
    Malformed,  // its length, quantity, value or byte count disagree: a module ignores it
    Unknown,    // a function this system does not speak: only the module can judge it
};

// Whether a request PDU has the form its function code asks for: the length, a quantity within
// what one request may carry, a single coil's value ON or OFF, and a write's byte count matching
// its quantity and the data that follows.
constexpr RequestForm requestForm(std::span<const std::uint8_t> request) {
    if (request.empty())
        return RequestForm::Malformed;
    const std::size_t size = request.size();
    const auto word = [&](std::size_t at) {
        return size >= at + 2 ? (std::size_t{request[at]} << 8) | request[at + 1] : 0;
    };
    const auto quantityIn = [](std::size_t quantity, int most) {
        return quantity >= 1 && quantity <= static_cast<std::size_t>(most);
    };
    const auto verdict = [](bool wellFormed) {
        return wellFormed ? RequestForm::WellFormed : RequestForm::Malformed;
    };
    switch (request[0]) {
    case function::kReadCoils:
    case function::kReadDiscreteInputs:
        return verdict(size == 5 && quantityIn(word(3), kMaxReadBits));
    case function::kReadHoldingRegisters:
    case function::kReadInputRegisters:
        return verdict(size == 5 && quantityIn(word(3), kMaxReadRegisters));
    case function::kWriteSingleCoil:
        return verdict(size == 5 && (word(3) == 0x0000 || word(3) == 0xFF00));
    case function::kWriteSingleRegister:
        return verdict(size == 5);
    case function::kWriteMultipleCoils:
        return verdict(size >= 6 && quantityIn(word(3), kMaxWriteBits) &&
                       request[5] == readDataBytes(true, word(3)) &&
                       size == std::size_t{6} + request[5]);
    case function::kWriteMultipleRegisters:
        return verdict(size >= 6 && quantityIn(word(3), kMaxWriteRegisters) &&
                       request[5] == readDataBytes(false, word(3)) &&
                       size == std::size_t{6} + request[5]);
    default:
        return RequestForm::Unknown;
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
