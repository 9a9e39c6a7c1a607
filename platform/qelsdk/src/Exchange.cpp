// SPDX-License-Identifier: MIT
#include "Exchange.h"

#include "NetworkFailure.h"

#include <algorithm>

namespace qelsdk::detail {

std::chrono::nanoseconds responseBudget(std::chrono::nanoseconds wireTime,
                                        std::optional<Micros> margin) {
    if (margin)
        return wireTime + *margin;
    const std::chrono::nanoseconds cap = std::max<std::chrono::nanoseconds>(
        WireTiming::kResponseCap, wireTime + WireTiming::kDefaultMargin / 5);
    return std::min<std::chrono::nanoseconds>(wireTime + WireTiming::kDefaultMargin, cap);
}

Exchange::Exchange(std::unique_ptr<Transport> transport, std::unique_ptr<Framing> framing)
    : transport_(std::move(transport)), framing_(std::move(framing)) {}

std::optional<Reply> Exchange::run(int unit, const Request& request) {
    for (int attempt = 0;; ++attempt) {
        std::optional<Reply> reply = once(unit, request);
        if (reply || attempt >= retries_)
            return reply;
        // Worth another try only when the line, not the module, spoiled the reply.
        const ErrorCode code = lastError().code;
        if (code != ErrorCode::NoResponse && code != ErrorCode::Noise &&
            code != ErrorCode::CrcError && code != ErrorCode::TruncatedReply &&
            code != ErrorCode::OtherUnit)
            return reply;
    }
}

std::optional<Reply> Exchange::once(int unit, const Request& request) {
    const Where where{transport_->name(), unit};
    const auto budget =
        responseBudget(framing_->wireTime(request.size, request.replyLength), margin_);
    // One deadline for all of it: the silence owed to the previous frame (which the wire time
    // counts), the request, and the reply, whatever trickles in.
    const auto deadline = Clock::now() + budget;
    std::optional<Reply> reply;
    if (framing_->send(where, request.pdu(), deadline))
        reply = framing_->receive(where, request, deadline);
    if (!reply) {
        if (transport_->network())
            explainNetworkFailure(where);
        return std::nullopt;
    }
    if (!checkReply(where, request, *reply))
        return std::nullopt;
    return reply;
}

} // namespace qelsdk::detail
