// SPDX-License-Identifier: MIT
#include "qelsdk/RawExchange.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "qelsdk/Session.h"

#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

#include <algorithm>
#include <array>

#include <poll.h>

namespace qelsdk {

namespace {

namespace fc = protocol::function;

detail::Request requestOf(std::span<const std::uint8_t> pdu) {
    detail::Request request;
    request.size = std::min(pdu.size(), request.bytes.size());
    std::copy_n(pdu.begin(), request.size, request.bytes.begin());
    // A function the core does not know may answer with anything up to the largest PDU.
    request.replyLength =
        std::min(protocol::normalReplyLength(pdu).value_or(detail::kMaxPdu), detail::kMaxPdu);
    return request;
}

RawExchange::Outcome outcomeOf(ErrorCode code) {
    switch (code) {
    case ErrorCode::NoResponse:
        return RawExchange::Outcome::NoReply;
    case ErrorCode::DeviceLost:
    case ErrorCode::IoError:
        return RawExchange::Outcome::LineLost;
    default:
        return RawExchange::Outcome::Damaged;
    }
}

// The reply answers the request when it is this unit's and names its function, plainly or as an
// exception; what the data means is the client's business.
detail::Status answers(const detail::Where& where, std::uint8_t function,
                       const detail::Reply& reply) {
    if (reply.unit != where.unit || reply.pdu.empty())
        return detail::failureAt(where, ErrorCode::BadReply, "reply of another unit or empty");
    if (reply.pdu[0] == (function | fc::kExceptionFlag)) {
        if (reply.pdu.size() != 2)
            return detail::failureAt(where, ErrorCode::BadReply, "malformed exception reply");
        return {};
    }
    if (reply.pdu[0] != function)
        return detail::failureAt(where, ErrorCode::BadReply,
                                 "function " + std::to_string(reply.pdu[0]) + " to function " +
                                     std::to_string(function) + " in the reply");
    return {};
}

// Where a call leaves the library: the failure goes to lastError().
RawExchange::Outcome leave(const Error& failure) {
    detail::record(failure);
    return outcomeOf(failure.code);
}

} // namespace

std::unique_ptr<RawExchange> RawExchange::open(const LineSettings& line) {
    auto session = Session::open(line);
    if (!session)
        return nullptr;
    return std::unique_ptr<RawExchange>(new RawExchange(std::move(session)));
}

RawExchange::RawExchange(std::unique_ptr<Session> session) : session_(std::move(session)) {}

RawExchange::~RawExchange() = default;

std::string RawExchange::description() const {
    const SerialPort* port = session_->port();
    if (!port)
        return session_->device();
    const LineSettings& line = port->line();
    return port->path() + ", " + std::to_string(line.baud) + " " + std::to_string(line.dataBits) +
           line.parity + std::to_string(line.stopBits);
}

bool RawExchange::hungUp() const {
    const SerialPort* port = session_->port();
    if (!port)
        return false;
    pollfd pfd{port->fd(), 0, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::chrono::nanoseconds RawExchange::wireTime(std::size_t requestPdu, std::size_t replyPdu) {
    return session_->module().exchange().framing().wireTime(requestPdu, replyPdu);
}

RawExchange::Result RawExchange::exchange(int unit, std::span<const std::uint8_t> pdu) {
    if (pdu.empty() || pdu.size() > detail::kMaxPdu || unit < protocol::kMinUnit ||
        unit > protocol::kMaxUnit) {
        detail::fail(ErrorCode::InvalidArgument, "no request of that size or unit");
        return {Outcome::Damaged, {}};
    }
    detail::Exchange& line = session_->module().exchange();
    const detail::Where where{line.transport().name(), unit};
    if (const detail::Status connected =
            line.transport().connect(where, detail::Clock::now() + detail::kConnectDeadline);
        !connected) {
        detail::record(connected.failure());
        return {Outcome::LineLost, {}}; // the gateway's line itself is not there
    }
    if (const detail::Status settled = line.framing().settle(where); !settled)
        return {leave(settled.failure()), {}};
    const int retries = line.retries();
    for (int attempt = 0;; ++attempt) {
        Result result = once(unit, pdu);
        // Another try only when the line, not the module, spoiled the reply.
        if (result.outcome == Outcome::Reply || result.outcome == Outcome::LineLost ||
            attempt >= retries)
            return result;
    }
}

RawExchange::Result RawExchange::once(int unit, std::span<const std::uint8_t> pdu) {
    detail::Exchange& exchange = session_->module().exchange();
    detail::Framing& framing = exchange.framing();
    const detail::Where where{exchange.transport().name(), unit};
    const detail::Request request = requestOf(pdu);
    const auto budget = detail::responseBudget(framing.wireTime(request.size, request.replyLength),
                                               exchange.responseMargin());
    const auto deadline = detail::Clock::now() + budget;
    if (const detail::Status sent = framing.send(where, request.pdu(), deadline); !sent)
        return {leave(exchange.noteFailure(where, sent.failure(), false, budget)), {}};
    const auto reply = framing.receive(where, request, deadline);
    if (!reply)
        return {leave(exchange.noteFailure(where, reply.failure(), true, budget)), {}};
    if (const detail::Status answered = answers(where, request.function(), *reply); !answered) {
        detail::record(exchange.noteFailure(where, answered.failure(), true, budget));
        return {Outcome::Damaged, {}};
    }
    detail::clearError();
    return {Outcome::Reply, std::vector<std::uint8_t>(reply->pdu.begin(), reply->pdu.end())};
}

RawExchange::Outcome RawExchange::broadcast(std::span<const std::uint8_t> pdu,
                                            std::chrono::microseconds turnaround) {
    if (pdu.empty() || pdu.size() > detail::kMaxPdu) {
        detail::fail(ErrorCode::InvalidArgument, "no request of that size");
        return Outcome::Damaged;
    }
    detail::Exchange& exchange = session_->module().exchange();
    detail::Transport& transport = exchange.transport();
    const detail::Where where{transport.name(), protocol::kBroadcastUnit};
    if (const detail::Status connected =
            transport.connect(where, detail::Clock::now() + detail::kConnectDeadline);
        !connected)
        return leave(connected.failure());
    const detail::Request request = requestOf(pdu);
    const auto sendBy =
        detail::Clock::now() + detail::responseBudget(exchange.framing().wireTime(request.size, 0),
                                                      exchange.responseMargin());
    if (const detail::Status sent = exchange.framing().send(where, request.pdu(), sendBy); !sent)
        return leave(sent.failure());
    // Nothing should answer; what comes (an echo of the request) is dropped while the units act.
    const auto quietUntil = detail::Clock::now() + turnaround;
    std::array<std::uint8_t, 256> scrap{};
    while (detail::Clock::now() < quietUntil) {
        const detail::IoResult got = transport.read(scrap, quietUntil);
        if (got.failed()) {
            detail::record(detail::failureWith(
                where, ErrorCode::DeviceLost, "the line went away after a broadcast",
                std::string(where.device) + ": the line went away after a broadcast"));
            return Outcome::LineLost;
        }
    }
    detail::clearError();
    return Outcome::Reply;
}

} // namespace qelsdk
