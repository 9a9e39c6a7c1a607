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

bool replyMayFollow(ErrorCode code) {
    return code != ErrorCode::Exception && code != ErrorCode::DeviceLost &&
           code != ErrorCode::IoError;
}

bool outOfStep(ErrorCode code) {
    return code != ErrorCode::NoResponse && code != ErrorCode::Exception;
}

Status Exchange::prepare(const Where& where) {
    if (Status connected = transport_->connect(where, Clock::now() + kConnectDeadline); !connected)
        return connected;
    return framing_->settle(where);
}

Outcome<Reply> Exchange::run(int unit, const Request& request) {
    if (Status ready = prepare(Where{transport_->name(), unit}); !ready)
        return ready.failure();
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
    if (Status sent = framing_->send(where, request.pdu(), deadline); !sent)
        return noteFailure(where, sent.failure(), false, budget, request.function());
    Outcome<Reply> reply = framing_->receive(where, request, deadline);
    if (!reply)
        return noteFailure(where, reply.failure(), true, budget, request.function());
    if (Status checked = checkReply(where, request, *reply); !checked)
        return noteFailure(where, checked.failure(), true, budget, request.function());
    return reply;
}

Error Exchange::noteFailure(const Where& where, Error error, bool sent,
                            std::chrono::nanoseconds budget, std::uint8_t function) {
    if (sent && replyMayFollow(error.code))
        framing_->replyMayBeLate(where.unit, budget);
    if (!transport_->network())
        return error;
    error = transport_->explain(where, std::move(error), function);
    // A reply that did not parse may have left the stream inside a frame: the connection is made
    // again before the next request rather than read out of step.
    if (outOfStep(error.code))
        transport_->dropConnection();
    return explainNetworkFailure(where, std::move(error));
}

} // namespace qelsdk::detail
