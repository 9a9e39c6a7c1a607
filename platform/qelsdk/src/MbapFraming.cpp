// SPDX-License-Identifier: MIT
#include "MbapFraming.h"

#include "FrameTrace.h"
#include "LinkFailure.h"

#include <protocol/Mbap.h>

#include <string>

namespace qelsdk::detail {

namespace {

namespace mbap = protocol::mbap;
constexpr std::size_t kHeader = mbap::kHeaderBytes;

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
    out_.clear();
    mbap::appendFrame(out_, transaction_, static_cast<std::uint8_t>(where.unit), pdu);
    const std::span<const std::uint8_t> frame(out_);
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
        const mbap::Header header = mbap::readHeader(frame_);
        if (mbap::headerFault(header)) {
            traceFrame("RX", std::span(frame_.data(), kHeader), "not an MBAP header");
            return failureAt(where, ErrorCode::BadReply, "malformed MBAP header in the reply");
        }
        const std::size_t whole = mbap::frameBytes(header);
        if (Status rest = readExactly(where, kHeader, whole - kHeader, deadline); !rest)
            return rest.failure();
        const std::span<const std::uint8_t> frame(frame_.data(), whole);
        if (header.transaction != transaction_) {
            traceFrame("RX", frame, "another transaction, dropped");
            ++otherTransactions_;
            continue;
        }
        traceFrame("RX", frame);
        return Reply{header.unit, frame.subspan(kHeader), 0};
    }
}

} // namespace qelsdk::detail
