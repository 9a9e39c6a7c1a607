// SPDX-License-Identifier: MIT
// The echo filter of the RTU framing: a two-wire adapter that hears itself hands back every
// request before the reply. Echo::On takes it off as it must come; Echo::Auto learns from the
// line whether it echoes, and tells a single write's copy (which looks the same as its reply)
// from the reply by when it came and by what follows it.
#include "FrameTrace.h"
#include "LinkFailure.h"
#include "RtuFraming.h"

#include <algorithm>
#include <string>

namespace qelsdk::detail {

Status RtuFraming::takeEcho(const Where& where, const Request& request, Clock::time_point deadline,
                            std::size_t& size, Clock::time_point& lastByte) {
    const std::span<const std::uint8_t> sent(sent_.data(), sentSize_);
    // Gather until the request's length has come, what came differs from it, or the line has
    // been silent for a frame gap.
    auto matchesSoFar = [&] {
        return std::equal(frame_.begin(),
                          frame_.begin() + static_cast<std::ptrdiff_t>(std::min(size, sent.size())),
                          sent.begin());
    };
    while (size < sent.size() && matchesSoFar()) {
        const Clock::time_point until =
            size == 0 ? deadline : std::min(deadline, lastByte + timing_.frameGap);
        const IoResult got =
            transport_.read(std::span(frame_.data() + size, frame_.size() - size), until);
        if (got.failed())
            return linkFailure(where, got.error, "while waiting for the echo");
        if (got.bytes == 0)
            break;
        size += got.bytes;
        lastByte = Clock::now();
    }
    const bool echoed = size >= sent.size() && matchesSoFar();
    if (options_.echo == Echo::Auto && echoed) {
        // A single write's reply is the request itself: a copy counts as the echo when it was
        // whole before any reply could have been (request, module's gap, reply), or once this
        // line has shown that it echoes.
        const std::uint8_t function = request.function();
        const bool replyLooksTheSame = function == protocol::function::kWriteSingleCoil ||
                                       function == protocol::function::kWriteSingleRegister;
        const auto earliestReply = sentAt_ + 2 * timing_.bytes(sent.size()) + timing_.frameGap;
        if (replyLooksTheSame && lineEchoes_ != true && lastByte >= earliestReply) {
            if (lineEchoes_ != false)
                traceFrame("RX", sent, "taken as the reply: it came too late for an echo");
            return {}; // the reply, left in frame_
        }
        // Whole sooner than the wire could carry the request: there is no wire (a simulator on
        // a pseudo-terminal), and a reply comes as fast as an echo. What follows decides.
        copyMayBeReply_ = replyLooksTheSame && lineEchoes_ != true &&
                          lastByte < sentAt_ + timing_.bytes(sent.size());
    }
    if (!echoed) {
        if (options_.echo == Echo::On) {
            traceFrame("RX", std::span(frame_.data(), size), "not the echo");
            const std::string to = " the request to unit " + std::to_string(where.unit) + " on " +
                                   std::string(where.device);
            const std::string mayNotEcho =
                ": the line may not echo (then set echo = \"off\" or \"auto\")";
            if (size < sent.size() && matchesSoFar()) {
                const std::string count =
                    " (" + std::to_string(size) + " of " + std::to_string(sent.size()) + " bytes)";
                return failureWith(where, ErrorCode::NoResponse,
                                   "no echo of the request" + count + mayNotEcho,
                                   "no echo of" + to + count + mayNotEcho);
            }
            const std::span<const std::uint8_t> came(frame_.data(), size);
            const auto length = rtuFrameLength(came);
            if (came[0] == where.unit && length && goodRtuFrame(came, *length))
                return failureWith(where, ErrorCode::BadReply,
                                   "a reply without the echo" + mayNotEcho,
                                   "a reply without the echo of" + to + mayNotEcho);
            return failureWith(where, ErrorCode::BadReply,
                               "echo mismatch" + mayNotEcho + ", or the bus was disturbed",
                               "echo mismatch on" + to + mayNotEcho + ", or the bus was disturbed");
        }
        if (size > 0)
            lineEchoes_ = false;
        return {};
    }
    traceFrame("RX", sent, "echo");
    if (options_.echo == Echo::Auto && !copyMayBeReply_)
        lineEchoes_ = true;
    std::copy(frame_.begin() + static_cast<std::ptrdiff_t>(sent.size()),
              frame_.begin() + static_cast<std::ptrdiff_t>(size), frame_.begin());
    size -= sent.size();
    return {};
}

Reply RtuFraming::copyAsReply(const Where& where) {
    // Nothing after the copy: it was the reply, and this line does not echo.
    lineEchoes_ = false;
    traceFrame("RX", std::span(sent_.data(), sentSize_), "taken as the reply: nothing followed");
    std::copy(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(sentSize_),
              frame_.begin());
    return Reply{where.unit,
                 std::span<const std::uint8_t>(frame_.data(), sentSize_)
                     .subspan(1, sentSize_ - kRtuOverhead),
                 0};
}

} // namespace qelsdk::detail
