// SPDX-License-Identifier: MIT
// One request and its reply under one deadline, computed from the line: both frames on the wire,
// the frame gaps, and the time the module may take to think. Layers: a transport carries bytes,
// a framing wraps PDUs for it, checkReply() judges the reply against the request.
#ifndef QELSDK_EXCHANGE_H
#define QELSDK_EXCHANGE_H

#include "Framing.h"
#include "ReplyCheck.h"
#include "Requests.h"
#include "Transport.h"
#include "qelsdk/WireTiming.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace qelsdk::detail {

// The deadline of an exchange whose frames take wireTime: with the default margin it is capped,
// so that an absent module fails a call well within a second; a margin the caller set is not.
std::chrono::nanoseconds responseBudget(std::chrono::nanoseconds wireTime,
                                        std::optional<Micros> margin);

// True when a failed exchange's reply may still come after it (anything but a refusal by the
// module or the line's own failure).
bool replyMayFollow(ErrorCode code);
// True when a failure may have left a stream connection inside a frame (anything but no reply at
// all, or a refusal by the module, which parsed).
bool outOfStep(ErrorCode code);

// Connecting is part of a press: a gateway that does not answer fails it well within its budget,
// at the open and when a call connects again.
inline constexpr std::chrono::milliseconds kConnectDeadline{1000};

class Exchange {
public:
    Exchange(std::unique_ptr<Transport> transport, std::unique_ptr<Framing> framing);

    void setResponseMargin(std::optional<Micros> margin) { margin_ = margin; }
    void setRetries(int retries) { retries_ = std::clamp(retries, 0, 5); }
    Transport& transport() { return *transport_; }
    // For requests passed through as they are (RawExchange), which judge replies themselves.
    Framing& framing() { return *framing_; }
    std::optional<Micros> responseMargin() const { return margin_; }
    int retries() const { return retries_; }

    // The checked reply, valid until the next run, or why there is none.
    Outcome<Reply> run(int unit, const Request& request);
    // Before the first request of a call: a dropped connection made again, a late reply of the
    // unit waited out.
    Status prepare(const Where& where);
    // Notes what a failed exchange leaves behind (a reply that may still come, a stream out of
    // step) and says the failure in the transport's terms. sent: the request went out.
    Error noteFailure(const Where& where, Error error, bool sent, std::chrono::nanoseconds budget,
                      std::uint8_t function = 0);

private:
    Outcome<Reply> once(int unit, const Request& request);

    std::unique_ptr<Transport> transport_;
    std::unique_ptr<Framing> framing_;
    std::optional<Micros> margin_;
    int retries_ = 0;
};

} // namespace qelsdk::detail

#endif
