// SPDX-License-Identifier: MIT
#include "RtuFraming.h"

#include "FineTimerSlack.h"
#include "FrameTrace.h"
#include "LinkFailure.h"

#include <protocol/Crc16.h>
#include <protocol/PduLength.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace qelsdk::detail {

namespace {

// Unit id and CRC around the PDU.
constexpr std::size_t kRtuOverhead = 3;

// The whole frame's length as its header tells it, from the unit id on.
std::optional<std::size_t> frameLength(std::span<const std::uint8_t> frame) {
    if (frame.size() < 2)
        return std::nullopt;
    const auto pdu = protocol::replyPduLength(frame.subspan(1));
    if (!pdu)
        return std::nullopt;
    return *pdu + kRtuOverhead;
}

bool goodFrame(std::span<const std::uint8_t> frame, std::size_t length) {
    return frame.size() >= length && protocol::crcMatches(frame.first(length));
}

std::string bytesText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

long roundedMs(Clock::duration d) {
    return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

} // namespace

// Over a stream nothing says how long the device server's own line takes; a pause this long
// inside what it forwards ends a frame that cannot be the reply.
constexpr std::chrono::milliseconds kStreamAllowance{200};
constexpr std::chrono::milliseconds kStreamSilence{20};
// A timed wake-up after a few milliseconds of sleep comes 25 to 50 us after its moment even with
// the finest timer slack (more on a virtual machine, and more after longer sleeps); the wait for
// a frame gap wakes this much early and watches the clock for the rest.
constexpr std::chrono::microseconds kWakeEarly{150};

RtuFraming::RtuFraming(Transport& transport, const protocol::LineSettings& line, RtuOptions options)
    : transport_(transport), timing_(protocol::lineTiming(line)), options_(options) {
    if (options_.stream)
        timing_.frameGap = kStreamSilence;
}

std::chrono::nanoseconds RtuFraming::wireTime(std::size_t requestPdu, std::size_t replyPdu) const {
    if (options_.stream)
        return kStreamAllowance;
    return timing_.exchange(requestPdu + kRtuOverhead, replyPdu + kRtuOverhead);
}

// A request may only start after 3.5 characters of silence since the last frame, counted from
// that frame's last byte. Whatever arrives meanwhile is left over from before and is dropped; it
// also restarts the silence. The request goes out as soon as the silence is over: every
// microsecond the wait oversleeps is added to every exchange.
Status RtuFraming::waitForSilence(const Where& where, Clock::time_point deadline) {
    if (!lastFrameEnd_ || options_.stream) {
        if (const std::size_t stale = transport_.discardInput(); stale > 0)
            traceFrame("RX", {}, bytesText(stale) + " left over, dropped");
        return {};
    }
    Clock::time_point quietUntil = *lastFrameEnd_ + timing_.frameGap;
    if (Clock::now() >= quietUntil)
        return {};
    const FineTimerSlack fine;
    std::array<std::uint8_t, 256> stale{};
    for (;;) {
        if (quietUntil > deadline)
            return failureAt(where, ErrorCode::Noise,
                             "a line that is never silent before a request");
        const IoResult got = transport_.read(stale, quietUntil - kWakeEarly);
        if (got.failed())
            return linkFailure(where, got.error, "before the request");
        if (got.bytes > 0) {
            traceFrame("RX", std::span(stale.data(), got.bytes), "left over, dropped");
            quietUntil = Clock::now() + timing_.frameGap;
            continue;
        }
        while (Clock::now() < quietUntil) {
        }
        // What came while the clock was watched restarts the silence too.
        if (const std::size_t late = transport_.discardInput(); late > 0) {
            traceFrame("RX", {}, bytesText(late) + " left over, dropped");
            quietUntil = Clock::now() + timing_.frameGap;
            continue;
        }
        return {};
    }
}

Status RtuFraming::send(const Where& where, std::span<const std::uint8_t> pdu,
                        Clock::time_point deadline) {
    if (Status silence = waitForSilence(where, deadline); !silence)
        return silence;
    std::array<std::uint8_t, protocol::kMaxRtuFrame> out{};
    out[0] = static_cast<std::uint8_t>(where.unit);
    std::copy(pdu.begin(), pdu.end(), out.begin() + 1);
    const std::size_t body = pdu.size() + 1;
    const std::uint16_t crc = protocol::crc16(std::span(out.data(), body));
    out[body] = static_cast<std::uint8_t>(crc & 0xFF);
    out[body + 1] = static_cast<std::uint8_t>(crc >> 8);
    const std::span<const std::uint8_t> frame(out.data(), body + 2);
    traceFrame("TX", frame);
    std::copy(frame.begin(), frame.end(), sent_.begin());
    sentSize_ = frame.size();
    sentAt_ = Clock::now();
    Status sent = sendFrame(transport_, where, frame, deadline);
    lastFrameEnd_ = Clock::now() + timing_.bytes(frame.size());
    return sent;
}

std::optional<Reply> RtuFraming::takeFrame(const Where& where, std::size_t size, Finding& finding) {
    const std::span<const std::uint8_t> frame(frame_.data(), size);
    const auto unit = static_cast<std::uint8_t>(where.unit);
    // The reply at the start of the frame, maybe with bytes after it.
    if (frame[0] == unit) {
        const auto length = frameLength(frame);
        if (length && goodFrame(frame, *length)) {
            traceFrame("RX", frame.first(*length));
            if (size > *length)
                traceFrame("RX", frame.subspan(*length), "trailing");
            return Reply{where.unit, frame.subspan(1, *length - kRtuOverhead), size - *length};
        }
        // A function this system does not speak: the CRC of the whole frame decides.
        if (!length && size >= protocol::kMinRtuFrame && protocol::crcMatches(frame)) {
            traceFrame("RX", frame);
            return Reply{where.unit, frame.subspan(1, size - kRtuOverhead), 0};
        }
    }
    // The reply at the end of the frame, with noise ahead of it and no gap between.
    for (std::size_t at = 1; at + protocol::kMinRtuFrame <= size; ++at) {
        if (frame[at] != unit)
            continue;
        const auto tail = frame.subspan(at);
        const auto length = frameLength(tail);
        if (length && *length == tail.size() && goodFrame(tail, *length)) {
            traceFrame("RX", frame.first(at), "noise before the reply");
            traceFrame("RX", tail);
            return Reply{where.unit, tail.subspan(1, *length - kRtuOverhead), 0};
        }
    }
    Finding seen;
    const char* note = "noise";
    if (frame[0] == unit) {
        const auto length = frameLength(frame);
        seen.rank = 3;
        if (length && size >= *length) {
            seen.code = ErrorCode::CrcError;
            seen.head = "CRC error in the reply";
            note = "CRC error";
        } else {
            seen.code = ErrorCode::TruncatedReply;
            seen.head = "truncated reply";
            seen.tail = " (" + std::to_string(size) +
                        (length ? " of " + std::to_string(*length) : std::string()) + " bytes)";
            note = "truncated";
        }
    } else if (size >= protocol::kMinRtuFrame && protocol::crcMatches(frame)) {
        seen.rank = 2;
        seen.code = ErrorCode::OtherUnit;
        seen.head = "reply from unit " + std::to_string(frame[0]) + " instead of a reply";
        note = "another unit";
    } else {
        seen.rank = 1;
        seen.code = ErrorCode::Noise;
        seen.head = "noise (" + bytesText(size) + ") instead of a reply";
    }
    traceFrame("RX", frame, note);
    if (seen.rank >= finding.rank)
        finding = std::move(seen);
    return std::nullopt;
}

// How long the line must stay silent after the bytes so far before they count as a whole frame.
// The start of this unit's reply to this function waits for the rest until the deadline: a USB
// adapter or a busy gateway may pause inside a frame, and the header says how much is still to
// come. A reply that is whole is taken at once, with what arrived along with it (trailing bytes
// that came later are dropped as left-overs before the next request): waiting out a pause after
// every reply would cost each call 1.5 characters. Anything else is over after the frame gap.
std::optional<Clock::duration> RtuFraming::silenceToEnd(const Where& where, const Request& request,
                                                        std::size_t size) const {
    const std::span<const std::uint8_t> frame(frame_.data(), size);
    if (frame[0] != where.unit)
        return timing_.frameGap;
    const std::uint8_t function = request.function();
    if (size >= 2 && frame[1] != function &&
        frame[1] != (function | protocol::function::kExceptionFlag))
        return timing_.frameGap;
    const auto length = frameLength(frame);
    if (!length || size < *length)
        return std::nullopt;
    if (goodFrame(frame, *length))
        return Clock::duration::zero();
    return timing_.frameGap;
}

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
            const auto length = frameLength(came);
            if (came[0] == where.unit && length && goodFrame(came, *length))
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

Outcome<Reply> RtuFraming::receive(const Where& where, const Request& request,
                                   Clock::time_point deadline) {
    Finding finding;
    std::size_t size = 0;
    Clock::time_point lastByte{};
    bool ended = false; // the frame in the buffer is followed by enough silence
    copyMayBeReply_ = false;
    if (options_.echo == Echo::On || (options_.echo == Echo::Auto && lineEchoes_ != false)) {
        if (Status echo = takeEcho(where, request, deadline, size, lastByte); !echo)
            return echo.failure();
    }
    for (;;) {
        Clock::time_point until = deadline;
        if (size > 0) {
            if (const auto silence = silenceToEnd(where, request, size))
                until = std::min(deadline, lastByte + *silence);
        }
        if (size > 0 && until <= lastByte) {
            // A whole reply: no read is left to wait for.
            lastFrameEnd_ = lastByte;
            if (auto reply = takeFrame(where, size, finding))
                return *reply;
            size = 0;
            continue;
        }
        const IoResult got =
            transport_.read(std::span(frame_.data() + size, frame_.size() - size), until);
        if (got.failed())
            return linkFailure(where, got.error, "while waiting for the reply");
        const Clock::time_point now = Clock::now();
        if (got.bytes > 0) {
            size += got.bytes;
            lastByte = now;
            if (size < frame_.size())
                continue;
            ended = true; // longer than any frame: judge it now
        } else {
            ended = size > 0;
        }
        if (ended) {
            lastFrameEnd_ = lastByte;
            if (auto reply = takeFrame(where, size, finding))
                return *reply;
            size = 0;
        }
        if (now >= deadline)
            break;
    }
    const std::string within = " within " + std::to_string(roundedMs(deadline - sentAt_)) + " ms";
    const bool singleWrite = request.function() == protocol::function::kWriteSingleCoil ||
                             request.function() == protocol::function::kWriteSingleRegister;
    if (finding.rank == 0 && copyMayBeReply_) {
        // Nothing after the copy: it was the reply, and this line does not echo.
        lineEchoes_ = false;
        traceFrame("RX", std::span(sent_.data(), sentSize_),
                   "taken as the reply: nothing followed");
        std::copy(sent_.begin(), sent_.begin() + static_cast<std::ptrdiff_t>(sentSize_),
                  frame_.begin());
        return Reply{where.unit,
                     std::span<const std::uint8_t>(frame_.data(), sentSize_)
                         .subspan(1, sentSize_ - kRtuOverhead),
                     0};
    }
    if (finding.rank == 0 && options_.echo == Echo::On && singleWrite)
        // On a line that does not echo, the reply of a single write is what was taken as its echo.
        return failureAt(where, ErrorCode::NoResponse, "no response",
                         within + " after the echo of the request (the line may not echo: then "
                                  "that was the reply; set echo = \"off\" or \"auto\")");
    if (finding.rank == 0)
        return failureAt(where, ErrorCode::NoResponse, "no response", within);
    return failureAt(where, finding.code, finding.head, finding.tail);
}

} // namespace qelsdk::detail
