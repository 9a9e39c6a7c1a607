// SPDX-License-Identifier: MIT
// Late replies on an RTU line. A unit that answers after the exchange has given up puts a frame
// on the line that looks exactly like the reply to the next request of the same function: nothing
// in an RTU frame says which request it answers. So after a failed exchange the next request to
// that unit waits until the line has been silent for a while, dropping what comes. Other units'
// requests need no wait: a frame of another unit is never taken for their reply.
#include "FrameTrace.h"
#include "LinkFailure.h"
#include "RtuFraming.h"

#include <algorithm>
#include <array>
#include <string>

namespace qelsdk::detail {

namespace {

// A module that has not answered within twice this long after its deadline (or twice its own
// allowance, when that is longer) is taken to have dropped the request.
constexpr std::chrono::milliseconds kLateReplyWindow{500};
// How long the wait may go on when the line keeps bringing bytes, beyond the window.
constexpr std::chrono::milliseconds kSettleLimit{500};

} // namespace

void RtuFraming::replyMayBeLate(int unit, std::chrono::nanoseconds budget) {
    const LateReply late{unit, Clock::now(),
                         std::max<std::chrono::nanoseconds>(budget, kLateReplyWindow)};
    const auto it = std::find_if(lateReplies_.begin(), lateReplies_.end(),
                                 [unit](const LateReply& l) { return l.unit == unit; });
    if (it == lateReplies_.end())
        lateReplies_.push_back(late);
    else
        *it = late;
}

Status RtuFraming::settle(const Where& where) {
    const auto it = std::find_if(lateReplies_.begin(), lateReplies_.end(),
                                 [&](const LateReply& l) { return l.unit == where.unit; });
    if (it == lateReplies_.end())
        return {};
    const auto started = Clock::now();
    const auto giveUpAt = started + it->window + kSettleLimit;
    // Silent until the window has passed, and for a frame gap after anything that came.
    Clock::time_point quietUntil = it->since + it->window;
    std::array<std::uint8_t, 256> dropped{};
    for (;;) {
        const auto now = Clock::now();
        if (now >= quietUntil) {
            // What came while nobody read (the window may have passed long ago) is dropped too;
            // it may be the head of a frame still arriving.
            const std::size_t waiting = transport_.discardInput();
            if (waiting == 0)
                break;
            traceFrame("RX", {}, std::to_string(waiting) + " bytes of a late reply, dropped");
            quietUntil = Clock::now() + timing_.frameGap;
            lastFrameEnd_ = Clock::now();
            continue;
        }
        if (now >= giveUpAt)
            return failureAt(where, ErrorCode::Noise,
                             "a line that is never silent after a reply that did not come in time");
        const IoResult got = transport_.read(dropped, std::min(quietUntil, giveUpAt));
        if (got.failed())
            return linkFailure(where, got.error, "before the request");
        if (got.bytes > 0) {
            traceFrame("RX", std::span(dropped.data(), got.bytes), "late reply, dropped");
            lastFrameEnd_ = Clock::now();
            quietUntil = std::max(quietUntil, *lastFrameEnd_ + timing_.frameGap);
        }
    }
    lateReplies_.erase(it);
    return {};
}

} // namespace qelsdk::detail
