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

namespace {

// Worth another try only when the line, not the module, spoiled the reply.
bool lineSpoiled(ErrorCode code) {
    return code == ErrorCode::NoResponse || code == ErrorCode::Noise ||
           code == ErrorCode::CrcError || code == ErrorCode::TruncatedReply ||
           code == ErrorCode::OtherUnit;
}

} // namespace

Outcome<Reply> Exchange::run(int unit, const Request& request) {
    for (int attempt = 0;; ++attempt) {
        Outcome<Reply> reply = once(unit, request);
        if (reply || attempt >= retries_ || !lineSpoiled(reply.failure().code))
            return reply;
    }
}

Outcome<Reply> Exchange::once(int unit, const Request& request) {
    const Where where{transport_->name(), unit};
    const auto budget =
        responseBudget(framing_->wireTime(request.size, request.replyLength), margin_);
    // One deadline for all of it: the silence owed to the previous frame (which the wire time
    // counts), the request, and the reply, whatever trickles in.
    const auto deadline = Clock::now() + budget;
    Outcome<Reply> reply = [&]() -> Outcome<Reply> {
        if (Status sent = framing_->send(where, request.pdu(), deadline); !sent)
            return sent.failure();
        return framing_->receive(where, request, deadline);
    }();
    if (!reply)
        return transport_->network() ? explainNetworkFailure(where, reply.failure())
                                     : reply.failure();
    if (Status checked = checkReply(where, request, *reply); !checked)
        return checked.failure();
    return reply;
}

} // namespace qelsdk::detail
