// SPDX-License-Identifier: MIT
// Serving TCP clients, one at a time: Modbus TCP, or RTU frames over the connection. A client that
// leaves, sends nothing for the idle timeout or does not take its replies is dropped, so that the
// next one is not kept waiting.
#include <system_error>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include <protocol/FunctionCodes.h>

#include "ConfigChecks.h"
#include "SimulatorImpl.h"

namespace diosim {

namespace {

// A stream has no line silence; a pause this long inside what a client sends ends its frame.
constexpr std::chrono::milliseconds kStreamSilence{20};

} // namespace

void Simulator::Impl::serveTcp() {
    std::optional<RequestReader> rtu;
    protocol::mbap::Reader mbap;
    Clock::time_point idleSince{};
    for (;;) {
        const int waitingOn = client >= 0 ? client : listener.fd();
        // POLLRDHUP: a client that has closed its end is seen as gone even with requests of its
        // still queued here, which nobody would read the replies to.
        const short events = client >= 0 ? POLLIN | POLLRDHUP : POLLIN;
        std::array<pollfd, 2> fds{{{waitingOn, events, 0}, {wake[0], POLLIN, 0}}};
        int timeoutMs = -1;
        if (client >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                idleSince + config.idleTimeout - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            trace(std::string("poll: ") + std::generic_category().message(errno));
            break;
        }
        if (fds[1].revents != 0) {
            break;
        }
        if (ready == 0) {
            dropClient("dropped: it sent nothing for the idle timeout");
            rtu.reset();
            continue;
        }
        if (client < 0) {
            client = listener.accept();
            if (client < 0) {
                continue;
            }
            trace("   client connected");
            replyFd = client;
            lastSendEnd = {};
            sendFailed = false;
            idleSince = Clock::now();
            mbap = protocol::mbap::Reader{};
            if (listen->framing == Framing::RtuOverTcp) {
                rtu.emplace(client, kStreamSilence, unitsOf(config));
            }
            continue;
        }
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            dropClient(mbap.pending() ? "left in the middle of a frame" : "left");
            rtu.reset();
            continue;
        }
        idleSince = Clock::now();
        // Readable with nothing to read: the client has closed its end.
        const bool served = listen->framing == Framing::RtuOverTcp
                                ? pendingBytes(client) > 0 && takeRtuRequest(*rtu)
                                : takeMbapRequests(mbap);
        if (sendFailed) {
            // What it queued is dropped with the connection: the next client need not wait
            // for replies nobody takes.
            dropClient("dropped: it does not take its replies");
            rtu.reset();
        } else if (!served) {
            dropClient(mbap.pending() ? "left in the middle of a frame" : "left");
            rtu.reset();
        }
    }
    if (client >= 0) {
        dropClient("dropped: stopping");
    }
}

void Simulator::Impl::dropClient(const char* why) {
    trace(std::string("   client ") + why);
    close(client);
    client = -1;
    replyFd = -1;
}

bool Simulator::Impl::takeMbapRequests(protocol::mbap::Reader& reader) {
    std::array<std::uint8_t, 512> bytes{};
    const ssize_t n = read(client, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    reader.append(std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
    protocol::mbap::Frame request;
    std::string why;
    for (;;) {
        switch (reader.next(&request, &why)) {
        case protocol::mbap::Reader::Next::Incomplete:
            return true;
        case protocol::mbap::Reader::Next::Broken:
            trace("   not a Modbus TCP header (" + why + "): giving the connection up");
            return false;
        case protocol::mbap::Reader::Next::Frame:
            answerMbap(request);
            if (sendFailed) {
                return false;
            }
            break;
        }
    }
}

void Simulator::Impl::answerMbap(const protocol::mbap::Frame& request) {
    const std::uint8_t unit = request.unit;
    trace("<-" + hex(protocol::mbap::frame(request.transaction, unit, request.pdu)));
    // 255 is how Modbus TCP addresses the device at the far end of the connection itself.
    constexpr std::uint8_t kThisDevice = 0xFF;
    if (!units.contains(unit) && unit != protocol::kBroadcastUnit && unit != kThisDevice) {
        trace("   ignored: a request for unit " + std::to_string(unit));
        return;
    }
    std::vector<std::uint8_t> unitAndPdu{unit};
    unitAndPdu.insert(unitAndPdu.end(), request.pdu.begin(), request.pdu.end());
    auto reply = respond(unitAndPdu);
    if (!reply || reply->first.empty()) {
        return;
    }
    const auto frame = applyTcpFault(reply->second,
                                     protocol::mbap::frame(request.transaction, reply->first[0],
                                                           std::span(reply->first).subspan(1)),
                                     unit);
    if (frame.empty()) {
        trace("   no reply (fault)");
        return;
    }
    if (reply->second.fault == Fault::Delay &&
        !waitUntil(Clock::now() + std::chrono::milliseconds(std::max(0, reply->second.delayMs)))) {
        return;
    }
    send(frame);
}

} // namespace diosim
