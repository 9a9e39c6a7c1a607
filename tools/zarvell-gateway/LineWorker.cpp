// SPDX-License-Identifier: MIT
#include "LineWorker.h"

#include "qelsdk/Error.h"

#include <service/Log.h>

#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

namespace zarvell::gateway {

namespace {

namespace fc = protocol::function;
namespace ex = protocol::exception;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> exceptionPdu(const ClientRequest& request, std::uint8_t code) {
    return {static_cast<std::uint8_t>(request.pdu[0] | fc::kExceptionFlag), code};
}

bool isWrite(std::uint8_t function) {
    return function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister ||
           function == fc::kWriteMultipleCoils || function == fc::kWriteMultipleRegisters;
}

} // namespace

LineWorker::LineWorker(qelsdk::LineSettings line, LinePolicy policy, HealthPolicy health,
                       RequestQueue& queue, Metrics& metrics)
    : settings_(std::move(line)), policy_(policy), health_(health), queue_(queue),
      metrics_(metrics) {}

LineWorker::~LineWorker() = default;

bool LineWorker::openLine() {
    nextReopen_ = Clock::now() + policy_.reopenEvery;
    line_ = qelsdk::RawExchange::open(settings_);
    health_.reset();
    metrics_.clearAbsent();
    metrics_.setLineUp(line_ != nullptr);
    if (!line_) {
        state_ = State::Lost;
        description_ = "unavailable: " + qelsdk::lastError().message;
        return false;
    }
    state_ = State::Open;
    description_ = line_->description();
    return true;
}

bool LineWorker::open() {
    return openLine();
}

void LineWorker::reopen() {
    reopenAsked_ = true;
    queue_.interrupt();
}

void LineWorker::reopenNow() {
    // The old line goes first: closing it puts its terminal settings back, and a port file may
    // have changed the device.
    line_.reset();
    if (openLine())
        service::logEach(service::Severity::Info,
                         settings_.port + ": opened again on SIGHUP (" + description_ + ")");
    else
        service::logEach(service::Severity::Warning, settings_.port + ": opened again on SIGHUP: " +
                                                         description_ + "; trying again");
}

void LineWorker::lose(const std::string& why) {
    line_.reset();
    state_ = State::Lost;
    metrics_.setLineUp(false);
    nextReopen_ = Clock::now() + policy_.reopenEvery;
    service::logEach(service::Severity::Error, settings_.port + ": line lost: " + why);
}

void LineWorker::run() {
    while (!queue_.stopped()) {
        if (reopenAsked_.exchange(false))
            reopenNow();
        if (state_ == State::Lost && Clock::now() >= nextReopen_ && openLine()) {
            metrics_.countReopen();
            service::logEach(service::Severity::Info,
                             settings_.port + ": line back (" + description_ + ")");
        }
        // Without the line, wait for work or the next try to open it; with it, look now and then
        // whether an idle line has gone.
        const auto until = state_ == State::Open ? Clock::now() + policy_.reopenEvery : nextReopen_;
        std::optional<Job> job = queue_.next(until);
        if (!job) {
            if (state_ == State::Open && line_->hungUp())
                lose("the device hung up");
            continue;
        }
        queue_.answer(
            {job->client, job->request.transaction, job->request.unit, serve(job->request)});
    }
}

std::vector<std::uint8_t> LineWorker::answerOurselves(const ClientRequest& request,
                                                      std::uint8_t code) {
    metrics_.countAnswered(request.unit, code);
    return exceptionPdu(request, code);
}

std::vector<std::uint8_t> LineWorker::serve(const ClientRequest& request) {
    if (request.unit == protocol::kBroadcastUnit)
        return broadcast(request);
    if (state_ != State::Open)
        return answerOurselves(request, ex::kGatewayPathUnavailable);
    return passOn(request);
}

// Writes go to every unit with no reply awaited; the client gets the normal write reply. A read
// has nobody to answer it.
std::vector<std::uint8_t> LineWorker::broadcast(const ClientRequest& request) {
    const std::uint8_t function = request.pdu[0];
    if (!isWrite(function) || request.pdu.size() < 5)
        return answerOurselves(request, ex::kIllegalFunction);
    if (state_ != State::Open)
        return answerOurselves(request, ex::kGatewayPathUnavailable);
    const auto started = Clock::now();
    const auto outcome = line_->broadcast(request.pdu, policy_.turnaround);
    metrics_.addBusy(Clock::now() - started);
    if (outcome == qelsdk::RawExchange::Outcome::LineLost) {
        lose(qelsdk::lastError().message);
        return answerOurselves(request, ex::kGatewayPathUnavailable);
    }
    metrics_.count(request.unit, UnitEvent::Broadcast);
    if (function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister)
        return request.pdu;
    return {request.pdu.begin(), request.pdu.begin() + 5};
}

std::vector<std::uint8_t> LineWorker::passOn(const ClientRequest& request) {
    const int unit = request.unit;
    const auto now = Clock::now();
    const UnitHealth::Admit admit = health_.admit(unit, now);
    if (admit == UnitHealth::Admit::Absent)
        return answerOurselves(request, ex::kGatewayTargetFailedToRespond);
    const auto result = line_->exchange(unit, request.pdu);
    const auto done = Clock::now();
    metrics_.addBusy(done - now);
    using Outcome = qelsdk::RawExchange::Outcome;
    switch (result.outcome) {
    case Outcome::Reply:
        metrics_.count(unit, UnitEvent::Reply);
        if ((result.pdu[0] & fc::kExceptionFlag) != 0)
            metrics_.count(unit, UnitEvent::Exception);
        if (health_.replied(unit)) {
            metrics_.setAbsent(unit, false);
            service::logEach(service::Severity::Info,
                             "unit " + std::to_string(unit) + " on " + settings_.port + " is back");
        }
        return result.pdu;
    case Outcome::LineLost:
        lose(qelsdk::lastError().message);
        return answerOurselves(request, ex::kGatewayPathUnavailable);
    case Outcome::NoReply:
    case Outcome::Damaged:
        break;
    }
    metrics_.count(unit,
                   result.outcome == Outcome::NoReply ? UnitEvent::NoReply : UnitEvent::Damaged);
    // Only a request the unit should have answered tells that it is not there: a client that
    // sends what the unit ignores must not make it absent for everyone.
    const bool shouldAnswer =
        protocol::requestForm(request.pdu) == protocol::RequestForm::WellFormed;
    if (shouldAnswer && health_.missed(unit, done)) {
        metrics_.setAbsent(unit, true);
        service::logEach(service::Severity::Warning,
                         "unit " + std::to_string(unit) + " on " + settings_.port +
                             " is absent: " + qelsdk::lastError().reason);
    }
    return exceptionPdu(request, ex::kGatewayTargetFailedToRespond);
}

} // namespace zarvell::gateway
