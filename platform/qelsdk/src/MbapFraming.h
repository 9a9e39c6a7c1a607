// SPDX-License-Identifier: MIT
// Modbus TCP (protocol/Mbap.h): each PDU behind a 7-byte MBAP header, no CRC, no frame gaps. A
// reply is matched to its request by the transaction id, so a late reply to an earlier request is
// passed over.
#ifndef QELSDK_MBAP_FRAMING_H
#define QELSDK_MBAP_FRAMING_H

#include "Framing.h"

#include <array>
#include <vector>

namespace qelsdk::detail {

class MbapFraming final : public Framing {
public:
    explicit MbapFraming(Transport& transport) : transport_(transport) {}

    std::chrono::nanoseconds wireTime(std::size_t requestPdu, std::size_t replyPdu) const override;
    Status send(const Where& where, std::span<const std::uint8_t> pdu,
                Clock::time_point deadline) override;
    Outcome<Reply> receive(const Where& where, const Request& request,
                           Clock::time_point deadline) override;

private:
    // Reads exactly count more bytes into frame_ at offset by the deadline, however much else
    // keeps coming.
    Status readExactly(const Where& where, std::size_t offset, std::size_t count,
                       Clock::time_point deadline);

    Transport& transport_;
    std::uint16_t transaction_ = 0;
    Clock::time_point sentAt_{};
    std::size_t otherTransactions_ = 0; // passed over in this receive
    std::vector<std::uint8_t> out_;     // the request being sent
    std::array<std::uint8_t, 7 + 256> frame_{};
};

} // namespace qelsdk::detail

#endif
