// SPDX-License-Identifier: MIT
#include "Requests.h"

#include "ErrorRecord.h"

#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

#include <string>

namespace qelsdk::detail {

namespace {

namespace fc = protocol::function;

// The quantity must fit, and so must its last address.
Status inRange(const char* what, std::uint16_t start, int count, int most) {
    // The sum is done in int and cannot wrap at 16 bits: one register at 0xFFFF passes, two there
    // reach 0x10000 and are refused.
    if (count < 1 || count > most || start + count - 1 > 0xFFFF)
        return failure(ErrorCode::InvalidArgument, std::string("cannot build a request ") + what +
                                                       " of " + std::to_string(count) + " (1-" +
                                                       std::to_string(most) + ")");
    return {};
}

// Appends the high byte first, as Modbus wants it, and moves size on. It does not check for room:
// the limits in the builders keep the PDU within the array.
void put16(Request& r, unsigned value) {
    r.bytes[r.size++] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    r.bytes[r.size++] = static_cast<std::uint8_t>(value & 0xFF);
}

// Every request built here is of a function whose reply length is known.
std::size_t replyLengthOf(const Request& r) {
    // Works from the bytes already in r, so a builder calls it only when the PDU is complete.
    return protocol::normalReplyLength(r.pdu()).value_or(kMaxPdu);
}

// The five bytes that all these requests begin with: reading 3 holding registers from 0x10 gives
// 03 00 10 00 03. quantity and replyLength are left for the builder to set.
Request header(std::uint8_t function, std::uint16_t address, unsigned quantityOrValue) {
    Request r;
    r.bytes[r.size++] = function;
    put16(r, address);
    put16(r, quantityOrValue);
    return r;
}

} // namespace

Outcome<Request> readBitsRequest(std::uint8_t function, std::uint16_t start, int count) {
    if (function != fc::kReadCoils && function != fc::kReadDiscreteInputs) {
        return failure(ErrorCode::InvalidArgument,
                       "function " + std::to_string(function) + " reads no bits");
    }
    if (const Status range = inRange("reading bits", start, count, kMaxReadBitsPerRequest); !range)
        return range.failure();
    Request r = header(function, start, static_cast<unsigned>(count));
    // replyBits() later uses this to mask off the padding bits of the reply.
    r.quantity = count;
    r.replyLength = replyLengthOf(r);
    return r;
}

// Follows the same steps as the bit read. At 125 registers the reply takes 2 + 250 bytes, just
// within kMaxPdu.
Outcome<Request> readRegistersRequest(std::uint8_t function, std::uint16_t start, int count) {
    if (function != fc::kReadHoldingRegisters && function != fc::kReadInputRegisters) {
        return failure(ErrorCode::InvalidArgument,
                       "function " + std::to_string(function) + " reads no registers");
    }
    if (const Status range =
            inRange("reading registers", start, count, protocol::kMaxReadRegisters);
        !range)
        return range.failure();
    Request r = header(function, start, static_cast<unsigned>(count));
    r.quantity = count;
    r.replyLength = replyLengthOf(r);
    return r;
}

// Returns a plain Request because nothing can be refused: one coil at any 16-bit address is in
// range. On the wire, on is FF00 and off is 0000.
Request writeCoilRequest(std::uint16_t address, bool on) {
    Request r = header(fc::kWriteSingleCoil, address, on ? 0xFF00u : 0x0000u);
    r.quantity = 1;
    r.replyLength = replyLengthOf(r);
    return r;
}

// Cannot fail either, since each 16-bit address and value is valid here.
Request writeRegisterRequest(std::uint16_t address, std::uint16_t value) {
    Request r = header(fc::kWriteSingleRegister, address, value);
    r.quantity = 1;
    r.replyLength = replyLengthOf(r);
    return r;
}

// Packs the lowest coil into the lowest bit of the first data byte. Ten coils with bits 0xFFFF
// give the data bytes FF 03, the last one masked with 0x03.
Outcome<Request> writeCoilsRequest(std::uint16_t start, int count, std::uint32_t bits) {
    if (const Status range = inRange("writing coils", start, count, kMaxWriteCoilsPerRequest);
        !range)
        return range.failure();
    Request r = header(fc::kWriteMultipleCoils, start, static_cast<unsigned>(count));
    // Written coils are packed like read ones, so the same helper rounds up to whole bytes: 10
    // coils take 2.
    const auto byteCount =
        static_cast<int>(protocol::readDataBytes(true, static_cast<std::size_t>(count)));
    r.bytes[r.size++] = static_cast<std::uint8_t>(byteCount);
    // At most 32 coils means at most four bytes, so the shift stops at 24 and stays within the
    // 32-bit value.
    for (int i = 0; i < byteCount; ++i)
        r.bytes[r.size++] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
    // Bits above the count are not the module's business: clear them in the last byte.
    if (count % 8 != 0)
        r.bytes[r.size - 1] &= static_cast<std::uint8_t>((1u << (count % 8)) - 1u);
    r.quantity = count;
    r.replyLength = replyLengthOf(r);
    return r;
}

// An empty span gives a count of 0, which the range check refuses.
Outcome<Request> writeRegistersRequest(std::uint16_t start, std::span<const std::uint16_t> values) {
    const int count = static_cast<int>(values.size());
    if (const Status range =
            inRange("writing registers", start, count, protocol::kMaxWriteRegisters);
        !range)
        return range.failure();
    Request r = header(fc::kWriteMultipleRegisters, start, static_cast<unsigned>(count));
    // The byte count has one byte of its own: 123 registers give 246, and the whole PDU is then
    // 252 bytes.
    r.bytes[r.size++] = static_cast<std::uint8_t>(2 * count);
    for (const std::uint16_t value : values)
        put16(r, value);
    r.quantity = count;
    r.replyLength = replyLengthOf(r);
    return r;
}

} // namespace qelsdk::detail
