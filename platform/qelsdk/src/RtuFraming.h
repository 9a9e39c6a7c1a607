// SPDX-License-Identifier: MIT
// Modbus RTU on a byte stream: unit id, PDU and CRC, frames told apart by 3.5 characters of
// silence. The reply is read by this framing itself, so that the exchange's deadline bounds it
// whatever trickles in, and so that noise or another unit's frame ahead of the reply is passed
// over rather than taken for it. What the bytes are is judged by RtuFrameDecoder.h, without I/O;
// the echo filter is in RtuEchoFilter.cpp; RtuFraming.cpp sends and runs the read loop.
#ifndef QELSDK_RTU_FRAMING_H
#define QELSDK_RTU_FRAMING_H

#include "Framing.h"
#include "RtuFrameDecoder.h"

#include <protocol/FunctionCodes.h>
#include <protocol/LineSettings.h>
#include <protocol/LineTiming.h>

#include <array>
#include <optional>
#include <vector>

namespace qelsdk::detail {

enum class Echo {
    Off,
    On,   // every request comes back before the reply (a two-wire adapter that hears itself)
    Auto, // a request that comes back is dropped, else what came is the reply
};

struct RtuOptions {
    // Over a TCP stream to a device server: no line silence to wait for or to find frames by;
    // the server keeps the serial timing.
    bool stream = false;
    Echo echo = Echo::Off;
};

class RtuFraming final : public Framing {
public:
    RtuFraming(Transport& transport, const protocol::LineSettings& line, RtuOptions options = {});

    std::chrono::nanoseconds wireTime(std::size_t requestPdu, std::size_t replyPdu) const override;
    Status send(const Where& where, std::span<const std::uint8_t> pdu,
                Clock::time_point deadline) override;
    Outcome<Reply> receive(const Where& where, const Request& request,
                           Clock::time_point deadline) override;
    void replyMayBeLate(int unit, std::chrono::nanoseconds budget) override;
    Status settle(const Where& where) override;

private:
    Status waitForSilence(const Where& where, Clock::time_point deadline);
    // Takes the request's echo off the front of what comes, as the echo mode says; leaves what
    // followed it in frame_, or says why the echo was wrong.
    Status takeEcho(const Where& where, const Request& request, Clock::time_point deadline,
                    std::size_t& size, Clock::time_point& lastByte);
    void awaitRestOfReply(std::span<const std::uint8_t> begun, std::size_t expected,
                          Clock::time_point lastByte, Clock::time_point deadline) const;
    // The copy that Echo::Auto took for an echo, as the reply: nothing followed it.
    Reply copyAsReply(const Where& where);
    // The reply in a frame that ended, or nullopt after noting what the frame was instead.
    std::optional<Reply> takeFrame(const Where& where, std::size_t size, Finding& finding);

    Transport& transport_;
    protocol::LineTiming timing_;
    RtuOptions options_;
    std::optional<bool> lineEchoes_; // what Echo::Auto has seen on this line so far
    // Echo::Auto took a copy of a single write as its echo that may have been the reply (see
    // takeEcho); it is the reply when nothing follows it.
    bool copyMayBeReply_ = false;
    std::array<std::uint8_t, protocol::kMaxRtuFrame> sent_{};
    std::size_t sentSize_ = 0;
    std::optional<Clock::time_point> lastFrameEnd_;
    Clock::time_point sentAt_{};
    std::array<std::uint8_t, protocol::kMaxRtuFrame + 8> frame_{};
    // Units whose last exchange failed after its request went out (RtuLateReplies.cpp): a frame
    // carries no request id, so their late reply would pass for the next one's.
    struct LateReply {
        int unit = 0;
        Clock::time_point since{};         // when the exchange gave up
        std::chrono::nanoseconds window{}; // silence owed from then on
    };
    std::vector<LateReply> lateReplies_;
};

} // namespace qelsdk::detail

#endif
