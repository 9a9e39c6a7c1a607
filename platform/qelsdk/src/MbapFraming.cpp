// SPDX-License-Identifier: MIT
#include "MbapFraming.h"

#include "FrameTrace.h"
#include "LinkFailure.h"

#include <string>

namespace qelsdk::detail {

namespace {

constexpr std::size_t kHeader = 7;

// What a gateway's own serial side may take, unknown from here; the margin comes on top.
constexpr std::chrono::milliseconds kGatewayAllowance{200};

} // namespace

std::chrono::nanoseconds MbapFraming::wireTime(std::size_t, std::size_t) const {
    return kGatewayAllowance;
}

Status MbapFraming::send(const Where& where, std::span<const std::uint8_t> pdu,
                         Clock::time_point deadline) {
    // Nothing waiting is dropped: on a stream, what is waiting may end inside a frame, and
    // dropping it would cut the next one. A reply that came after its request had timed out is
    // told from this one's by its transaction id, and passed over on receive.
    ++transaction_;
    std::array<std::uint8_t, kHeader + 253> out{};
    const std::size_t length = pdu.size() + 1;
    out[0] = static_cast<std::uint8_t>(transaction_ >> 8);
    out[1] = static_cast<std::uint8_t>(transaction_ & 0xFF);
    out[4] = static_cast<std::uint8_t>(length >> 8);
    out[5] = static_cast<std::uint8_t>(length & 0xFF);
    out[6] = static_cast<std::uint8_t>(where.unit);
    std::copy(pdu.begin(), pdu.end(), out.begin() + kHeader);
    const std::span<const std::uint8_t> frame(out.data(), kHeader + pdu.size());
    traceFrame("TX", frame);
    sentAt_ = Clock::now();
    return sendFrame(transport_, where, frame, deadline);
}

Status MbapFraming::readExactly(const Where& where, std::size_t offset, std::size_t count,
                                Clock::time_point deadline) {
    std::size_t have = 0;
    while (have < count) {
        // A server that keeps sending always has bytes waiting: the time is looked at before
        // each read, not only when a read finds nothing.
        IoResult got;
        if (Clock::now() < deadline)
            got = transport_.read(std::span(frame_.data() + offset + have, count - have), deadline);
        if (got.failed())
            return linkFailure(where, got.error, "while waiting for the reply");
        if (got.bytes == 0) {
            const std::string within =
                " within " +
                std::to_string(
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - sentAt_).count()) +
                " ms";
            if (otherTransactions_ > 0)
                return failureAt(where, ErrorCode::NoResponse,
                                 "only frames of other transactions (" +
                                     std::to_string(otherTransactions_) + ")",
                                 within);
            if (offset + have == 0)
                return failureAt(where, ErrorCode::NoResponse, "no response", within);
            return failureAt(where, ErrorCode::TruncatedReply, "truncated reply",
                             " (" + std::to_string(offset + have) + " bytes)" + within);
        }
        have += got.bytes;
    }
    return {};
}

Outcome<Reply> MbapFraming::receive(const Where& where, const Request&,
                                    Clock::time_point deadline) {
    otherTransactions_ = 0;
    for (;;) {
        if (Status header = readExactly(where, 0, kHeader, deadline); !header)
            return header.failure();
        const auto id = static_cast<std::uint16_t>(frame_[0] << 8 | frame_[1]);
        const auto protocolId = static_cast<std::uint16_t>(frame_[2] << 8 | frame_[3]);
        const std::size_t length = static_cast<std::size_t>(frame_[4] << 8 | frame_[5]);
        if (protocolId != 0 || length < 2 || length > 254) {
            traceFrame("RX", std::span(frame_.data(), kHeader), "not an MBAP header");
            return failureAt(where, ErrorCode::BadReply, "malformed MBAP header in the reply");
        }
        if (Status rest = readExactly(where, kHeader, length - 1, deadline); !rest)
            return rest.failure();
        const std::span<const std::uint8_t> frame(frame_.data(), kHeader + length - 1);
        if (id != transaction_) {
            traceFrame("RX", frame, "another transaction, dropped");
            ++otherTransactions_;
            continue;
        }
        traceFrame("RX", frame);
        return Reply{frame_[6], frame.subspan(kHeader), 0};
    }
}

} // namespace qelsdk::detail
