// SPDX-License-Identifier: MIT
#include "RtuFraming.h"

#include "FrameTrace.h"
#include "LinkFailure.h"
#include "WakeMargin.h"

#include <protocol/Crc16.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

namespace qelsdk::detail {

namespace {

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
    std::array<std::uint8_t, 256> stale{};
    for (;;) {
        if (quietUntil > deadline)
            return failureAt(where, ErrorCode::Noise,
                             "a line that is never silent before a request");
        // Woken early by what this machine's wake-ups usually take; the clock is watched for the
        // rest (WakeMargin.h).
        WakeMargin& margin = WakeMargin::process();
        const Clock::time_point wakeAt = quietUntil - margin.margin();
        const bool sleeps = wakeAt > Clock::now();
        const IoResult got = transport_.read(stale, wakeAt);
        if (got.failed())
            return linkFailure(where, got.error, "before the request");
        if (got.bytes > 0) {
            traceFrame("RX", std::span(stale.data(), got.bytes), "left over, dropped");
            quietUntil = Clock::now() + timing_.frameGap;
            continue;
        }
        if (sleeps)
            margin.woke(Clock::now() - wakeAt);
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
    // The frame is made before the silence is waited out, so that it goes out the moment the
    // silence ends.
    std::array<std::uint8_t, protocol::kMaxRtuFrame> out{};
    out[0] = static_cast<std::uint8_t>(where.unit);
    std::copy(pdu.begin(), pdu.end(), out.begin() + 1);
    const std::size_t body = pdu.size() + 1;
    const std::uint16_t crc = protocol::crc16(std::span(out.data(), body));
    out[body] = static_cast<std::uint8_t>(crc & 0xFF);
    out[body + 1] = static_cast<std::uint8_t>(crc >> 8);
    const std::span<const std::uint8_t> frame(out.data(), body + 2);
    if (Status silence = waitForSilence(where, deadline); !silence)
        return silence;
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
    FrameVerdict verdict = classifyRtuFrame(frame, static_cast<std::uint8_t>(where.unit));
    if (verdict.reply) {
        if (verdict.offset > 0)
            traceFrame("RX", frame.first(verdict.offset), "noise before the reply");
        const auto whole = frame.subspan(verdict.offset, verdict.length);
        traceFrame("RX", whole);
        if (verdict.trailing > 0)
            traceFrame("RX", frame.subspan(verdict.offset + verdict.length), "trailing");
        return Reply{where.unit, whole.subspan(1, verdict.length - kRtuOverhead), verdict.trailing};
    }
    traceFrame("RX", frame, verdict.note);
    if (verdict.finding.rank >= finding.rank)
        finding = std::move(verdict.finding);
    return std::nullopt;
}

// The rest of a reply begun cannot come before the line has carried it: the wait sleeps until then
// instead of waking for every byte (a line delivers them one at a time at low rates, and a wake
// costs more than the byte).
void RtuFraming::awaitRestOfReply(std::span<const std::uint8_t> begun, std::size_t expected,
                                  Clock::time_point lastByte, Clock::time_point deadline) const {
    // Until the header tells, the reply is taken to be the normal one, but no longer than a
    // header: an exception (5 bytes) is then overslept by 3 characters at most.
    constexpr std::size_t kHeaderGuess = 8;
    const std::size_t length = rtuFrameLength(begun).value_or(std::min(expected, kHeaderGuess));
    // Woken when all but the last byte can have come: the read then waits for that one, so the
    // reply is taken the moment it is whole, as before.
    if (length < begun.size() + 2)
        return;
    const auto due = std::min(deadline, lastByte + timing_.bytes(length - begun.size() - 1));
    if (due > Clock::now())
        std::this_thread::sleep_until(due);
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
            if (const auto silence = rtuSilenceToEnd(std::span(frame_.data(), size),
                                                     static_cast<std::uint8_t>(where.unit),
                                                     request.function(), timing_.frameGap))
                until = std::min(deadline, lastByte + *silence);
        }
        if (size > 0 && until == deadline && !options_.stream)
            awaitRestOfReply(std::span(frame_.data(), size), request.replyLength + kRtuOverhead,
                             lastByte, deadline);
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
    if (finding.rank == 0 && copyMayBeReply_)
        return copyAsReply(where);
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
