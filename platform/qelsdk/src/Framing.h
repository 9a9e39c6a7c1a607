// SPDX-License-Identifier: MIT
// How a request goes onto a transport and its reply is found in what comes back: RTU (unit id,
// PDU, CRC, frames told apart by silence; on a serial line or a device server's TCP stream) or
// Modbus TCP (MBAP header with a transaction id).
#ifndef QELSDK_FRAMING_H
#define QELSDK_FRAMING_H

#include "ErrorRecord.h"
#include "ReplyCheck.h"
#include "Transport.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelsdk::detail {

class Framing {
public:
    virtual ~Framing() = default;

    // Time the framing's own pauses and bytes add to an exchange of these PDU sizes.
    virtual std::chrono::nanoseconds wireTime(std::size_t requestPdu,
                                              std::size_t replyPdu) const = 0;
    // Sends pdu to where.unit, or says why it could not.
    virtual Status send(const Where& where, std::span<const std::uint8_t> pdu,
                        Clock::time_point deadline) = 0;
    // The reply to request, just sent, or why none came by the deadline. The reply's bytes stay
    // valid until the next send.
    virtual Outcome<Reply> receive(const Where& where, const Request& request,
                                   Clock::time_point deadline) = 0;

    // The exchange with this unit failed after its request went out: its reply may still come,
    // after its deadline. budget: the time the request was given.
    virtual void replyMayBeLate(int /*unit*/, std::chrono::nanoseconds /*budget*/) {}
    // Before the first request of an exchange: what a late reply of the unit may still bring is
    // waited out and dropped, so that it cannot be taken for the reply to this request. Framings
    // that tell replies apart by a transaction id have nothing to wait for.
    virtual Status settle(const Where& /*where*/) { return {}; }
};

} // namespace qelsdk::detail

#endif
