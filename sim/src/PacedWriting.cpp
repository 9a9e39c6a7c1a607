// SPDX-License-Identifier: MIT
// Replies going out: when a line would let them (after the request's last byte and the silence
// that ends it), byte by byte at the line's rate when paced, and never waiting on a reader that
// does not take them.
#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <protocol/Crc16.h>
#include <posixio/WriteAll.h>

#include "SimulatorImpl.h"

namespace zarvell::sim {

bool Simulator::Impl::stopping() const {
    pollfd p{wake[0], POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool Simulator::Impl::waitUntil(Clock::time_point when) const {
    for (;;) {
        const auto now = Clock::now();
        if (now >= when) {
            return !stopping();
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - now);
        timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        pollfd p{wake[0], POLLIN, 0};
        if (ppoll(&p, 1, &ts, nullptr) > 0) {
            return false;
        }
    }
}

void Simulator::Impl::answer(std::span<const std::uint8_t> request, Clock::time_point firstByteAt) {
    auto reply = respond(request);
    if (!reply) {
        return;
    }
    const FaultPlan fault = reply->second;
    protocol::appendCrc(reply->first);
    const auto frame = applyFault(fault, std::move(reply->first), request[0]);
    if (frame.empty()) {
        trace("   no reply (fault)");
        return;
    }

    auto answerAt = Clock::now();
    if (config.pace) {
        // The request's bytes arrived together; on a line the last would come later, and the
        // module answers only after the silence that ends the frame.
        answerAt = firstByteAt + timing.bytes(request.size() + 2) + timing.frameGap;
    }
    if (lastSendEnd != Clock::time_point{}) {
        answerAt = std::max(answerAt, lastSendEnd + timing.frameGap);
    }
    if (fault.fault == Fault::Delay) {
        answerAt += std::chrono::milliseconds(std::max(0, fault.delayMs));
    }
    if (waitUntil(answerAt)) {
        send(frame);
    }
}

void Simulator::Impl::send(const std::vector<std::uint8_t>& frame) {
    trace("->" + hex(frame));
    if (!config.pace) {
        writeLastAndCount(frame.data(), frame.size());
        lastSendEnd = Clock::now();
        return;
    }
    // Each byte goes out when a line would have delivered it whole.
    const auto start = Clock::now();
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (!waitUntil(start + timing.bytes(i + 1))) {
            return;
        }
        if (i + 1 == frame.size()) {
            writeLastAndCount(&frame[i], 1);
        } else {
            writeToLine(&frame[i], 1);
        }
        if (sendFailed) {
            return;
        }
    }
    lastSendEnd = Clock::now();
}

void Simulator::Impl::writeLastAndCount(const std::uint8_t* data, std::size_t size) {
    {
        std::lock_guard lock(mutex);
        ++answered;
        writeToLine(data, size);
    }
    counted.notify_all();
}

void Simulator::Impl::writeToLine(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (replyToSocket) {
        // A client that does not read its replies is not waited for, nor is one that has left.
        if (posixio::writeAllOrGiveUp(replyFd, posixio::Descriptor::Socket, bytes, MSG_DONTWAIT)
                .error != 0) {
            trace("   reply dropped: the client does not take it");
            sendFailed = true;
        }
        return;
    }
    bool flushed = false;
    const auto wrote = posixio::writeAll(replyFd, posixio::Descriptor::File, bytes, [&] {
        if (flushed) {
            return false;
        }
        // Nobody has read what was sent before; on a line it would be gone by now.
        tcflush(pty.deviceFd(), TCIFLUSH);
        flushed = true;
        return true;
    });
    if (wrote.error != 0) {
        trace("   reply dropped: the line does not take it");
    }
}

} // namespace zarvell::sim
