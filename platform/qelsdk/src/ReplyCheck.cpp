// SPDX-License-Identifier: MIT
#include "ReplyCheck.h"

#include "qelsdk/Error.h"

#include <protocol/FunctionCodes.h>

#include <algorithm>
#include <string>

namespace qelsdk::detail {

namespace {

namespace fc = protocol::function;

// What a refusal usually means on a panel's line.
std::string refusalHint(int code) {
    // The hint is appended straight after the exception's name, so each one brings its own colon
    // and the default adds nothing.
    switch (code) {
    case 1:
        return ": the module does not do this request; its profile may not match it";
    case 2:
        return ": no such channel or register on the module; check the channel totals and "
               "the profile";
    case 3:
        return ": the module does not take this value or count; check the channel totals";
    case 11:
        return ": the gateway got no answer from the unit; check the unit and the bus behind "
               "the gateway";
    default:
        return "";
    }
}

bool isRead(std::uint8_t function) {
    return function == fc::kReadCoils || function == fc::kReadDiscreteInputs ||
           function == fc::kReadHoldingRegisters || function == fc::kReadInputRegisters;
}

} // namespace

// The first test that fails names the error, so the order matters: each later test relies on what
// the earlier ones have ruled out.
Status checkReply(const Where& where, const Request& request, const Reply& reply) {
    // Comes before the PDU is looked at, so another unit's exception is reported as OtherUnit and
    // not as this module's refusal.
    if (reply.unit != where.unit)
        return failureAt(where, ErrorCode::OtherUnit,
                         "reply from unit " + std::to_string(reply.unit) + " instead of a reply");
    const std::span<const std::uint8_t> pdu = reply.pdu;
    if (pdu.empty())
        return failureAt(where, ErrorCode::TruncatedReply, "empty reply");
    const std::uint8_t function = request.function();
    if (pdu[0] == (function | fc::kExceptionFlag)) {
        if (pdu.size() != 2)
            return failureAt(where, ErrorCode::BadReply, "a damaged refusal (exception reply)");
        // The code goes into the text and also into the failure as a number, so a caller need not
        // parse the message.
        const int code = pdu[1];
        return failureAt(where, ErrorCode::Exception,
                         "exception " + std::to_string(code) + " (" + exceptionName(code) +
                             refusalHint(code) + ")",
                         {}, code);
    }
    if (pdu[0] != function)
        return failureAt(where, ErrorCode::BadReply,
                         "a reply to another request (function " + std::to_string(pdu[0]) +
                             ", not " + std::to_string(function) + ")");
    if (isRead(function)) {
        // replyLength also counts the function and the byte count itself. A read of 10 bits has a
        // reply of 4 bytes, so 2 data bytes are expected; 3 registers give 8 and 6.
        const std::size_t expected = request.replyLength - 2;
        if (pdu.size() < 2 || pdu[1] != expected)
            return failureAt(where, ErrorCode::BadReply,
                             (pdu.size() < 2 ? std::string("no") : std::to_string(pdu[1])) +
                                 " data bytes, expected " + std::to_string(expected) +
                                 ", in the reply");
    } else if (function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister) {
        // A single write is confirmed by its own copy: coil 5 switched on sends 05 00 05 FF 00,
        // and the same five bytes must come back.
        if (!std::ranges::equal(pdu, request.pdu()))
            return failureAt(where, ErrorCode::BadReply,
                             "a wrong confirmation (another value than the one written)");
    } else if (pdu.size() != 5 ||
               !std::equal(pdu.begin() + 1, pdu.end(), request.bytes.begin() + 1)) {
        // Multiple writes are confirmed by function, start and count, without the data. Ten coils
        // from address 0 must return 0F 00 00 00 0A.
        return failureAt(where, ErrorCode::BadReply,
                         "a wrong confirmation (other channels than the ones written)");
    }
    // For reads the byte count is only what the module claims. A reply claiming 2 data bytes but
    // holding 1 passes the test above and fails here, 3 bytes against 4.
    if (pdu.size() != request.replyLength)
        return failureAt(where, ErrorCode::BadReply,
                         std::to_string(pdu.size()) + " bytes, expected " +
                             std::to_string(request.replyLength) + ", in the reply");
    if (reply.trailing > 0)
        return failureAt(where, ErrorCode::TrailingBytes,
                         std::to_string(reply.trailing) + " unexpected bytes after the reply");
    return {};
}

// The first data byte holds the lowest bits: 05 02 for 10 bits gives 0x205, so bits 0, 2 and 9 are
// set.
std::uint64_t replyBits(const Request& request, const Reply& reply) {
    std::uint64_t bits = 0;
    // The subtraction is unsigned and would wrap on a PDU under two bytes, which a checked reply
    // never is. Eight bytes fill the result.
    const std::size_t bytes = std::min<std::size_t>(reply.pdu.size() - 2, 8);
    for (std::size_t i = 0; i < bytes; ++i)
        bits |= static_cast<std::uint64_t>(reply.pdu[2 + i]) << (8 * i);
    // Clears the padding in the last byte, with mask 0x3FF for 10 bits. At 64 there is no padding,
    // and a shift by 64 would be undefined.
    if (request.quantity < 64)
        bits &= (std::uint64_t{1} << request.quantity) - 1;
    return bits;
}

// Registers arrive high byte first, so 12 34 becomes 0x1234.
std::vector<std::uint16_t> replyRegisters(const Reply& reply) {
    std::vector<std::uint16_t> registers;
    const std::span<const std::uint8_t> data = reply.pdu.subspan(2);
    // Testing i + 1 keeps the pair inside the data; no data gives an empty vector.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        registers.push_back(static_cast<std::uint16_t>((data[i] << 8) | data[i + 1]));
    return registers;
}

} // namespace qelsdk::detail
