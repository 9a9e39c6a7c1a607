// SPDX-License-Identifier: MIT
// Serving TCP clients, one at a time: Modbus TCP, or RTU frames over the connection. A client that
// leaves, sends nothing for the idle timeout or does not take its replies is dropped, so that the
// next one is not kept waiting.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include <protocol/FunctionCodes.h>

#include "ConfigChecks.h"

#include <posixio/ErrnoText.h>
#include "SimulatorImpl.h"

namespace zarvell::sim {

namespace {

// A stream has no line silence; a pause this long inside what a client sends ends its frame.
constexpr std::chrono::milliseconds kStreamSilence{20};

// Milliseconds from now until when, for poll: none once it has passed.
int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

const char* leaving(const protocol::mbap::Reader& mbap) {
    return mbap.pending() ? "left in the middle of a frame" : "left";
}

} // namespace

void Simulator::Impl::serveTcp() {
    TcpSession session;
    for (;;) {
        short events = 0;
        const TcpWait waited = waitOnTcp(session, &events);
        if (waited == TcpWait::Stop) {
            break;
        }
        if (waited == TcpWait::Idle) {
            dropClient(session, "dropped: it sent nothing for the idle timeout");
        } else if (waited == TcpWait::Ready) {
            if (client < 0) {
                acceptClient(session);
            } else {
                serveClient(session, events);
            }
        }
    }
    if (client >= 0) {
        dropClient(session, "dropped: stopping");
    }
}

Simulator::Impl::TcpWait Simulator::Impl::waitOnTcp(const TcpSession& session, short* events) {
    const int waitingOn = client >= 0 ? client : listener.fd();
    // POLLRDHUP: a client that has closed its end is seen as gone even with requests of its
    // still queued here, which nobody would read the replies to.
    const short wanted = client >= 0 ? POLLIN | POLLRDHUP : POLLIN;
    std::array<pollfd, 2> fds{{{waitingOn, wanted, 0}, {wake[0], POLLIN, 0}}};
    const int timeoutMs =
        client >= 0 ? millisecondsUntil(session.idleSince + config.idleTimeout) : -1;
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) {
            return TcpWait::Interrupted;
        }
        trace(std::string("poll: ") + posixio::errnoText(errno));
        return TcpWait::Stop;
    }
    if (fds[1].revents != 0) {
        return TcpWait::Stop;
    }
    if (ready == 0) {
        return TcpWait::Idle;
    }
    *events = fds[0].revents;
    return TcpWait::Ready;
}

void Simulator::Impl::acceptClient(TcpSession& session) {
    client = listener.accept();
    if (client < 0) {
        return;
    }
    trace("   client connected");
    replyFd = client;
    lastSendEnd = {};
    sendFailed = false;
    session.idleSince = Clock::now();
    session.mbap = protocol::mbap::Reader{};
    if (listen->framing == Framing::RtuOverTcp) {
        session.rtu.emplace(client, kStreamSilence, unitsOf(config));
    }
}

void Simulator::Impl::serveClient(TcpSession& session, short events) {
    if ((events & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        dropClient(session, leaving(session.mbap));
        return;
    }
    session.idleSince = Clock::now();
    // Readable with nothing to read: the client has closed its end.
    const bool served = listen->framing == Framing::RtuOverTcp
                            ? pendingBytes(client) > 0 && takeRtuRequest(*session.rtu)
                            : takeMbapRequests(session.mbap);
    if (sendFailed) {
        // What it queued is dropped with the connection: the next client need not wait for
        // replies nobody takes.
        dropClient(session, "dropped: it does not take its replies");
    } else if (!served) {
        dropClient(session, leaving(session.mbap));
    }
}

void Simulator::Impl::dropClient(TcpSession& session, const char* why) {
    trace(std::string("   client ") + why);
    close(client);
    client = -1;
    replyFd = -1;
    session.rtu.reset();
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

} // namespace zarvell::sim
