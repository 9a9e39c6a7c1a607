// SPDX-License-Identifier: MIT
#include "LineWorker.h"

#include "Log.h"

#include "qelsdk/Error.h"

#include <protocol/FunctionCodes.h>

namespace gateway {

namespace {

namespace fc = protocol::function;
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

bool LineWorker::open() {
    line_ = qelsdk::RawExchange::open(settings_);
    metrics_.setLineUp(line_ != nullptr);
    if (line_) {
        description_ = line_->description();
        return true;
    }
    description_ = "unavailable: " + qelsdk::lastError().message;
    nextReopen_ = Clock::now() + policy_.reopenEvery;
    return false;
}

void LineWorker::tryReopen() {
    nextReopen_ = Clock::now() + policy_.reopenEvery;
    line_ = qelsdk::RawExchange::open(settings_);
    if (!line_)
        return;
    description_ = line_->description();
    metrics_.setLineUp(true);
    metrics_.countReopen();
    logLine(settings_.port + ": line back (" + description_ + ")");
}

void LineWorker::lose(const std::string& why) {
    line_.reset();
    metrics_.setLineUp(false);
    nextReopen_ = Clock::now() + policy_.reopenEvery;
    logLine(settings_.port + ": line lost: " + why);
}

void LineWorker::run() {
    while (!queue_.stopped()) {
        if (!line_ && Clock::now() >= nextReopen_)
            tryReopen();
        // Without the line, wait for work or the next try to open it; with it, look now and then
        // whether an idle line has gone.
        const auto until = line_ ? Clock::now() + policy_.reopenEvery : nextReopen_;
        std::optional<Job> job = queue_.next(until);
        if (!job) {
            if (line_ && line_->hungUp())
                lose("the device hung up");
            continue;
        }
        queue_.answer(
            {job->client, job->request.transaction, job->request.unit, serve(job->request)});
    }
}

std::vector<std::uint8_t> LineWorker::serve(const ClientRequest& request) {
    if (request.unit == protocol::kBroadcastUnit)
        return broadcast(request);
    metrics_.count(request.unit, UnitEvent::Request);
    if (!line_)
        return exceptionPdu(request, exception::kPathUnavailable);
    return passOn(request);
}

// Writes go to every unit with no reply awaited; the client gets the normal write reply. A read
// has nobody to answer it.
std::vector<std::uint8_t> LineWorker::broadcast(const ClientRequest& request) {
    const std::uint8_t function = request.pdu[0];
    if (!isWrite(function) || request.pdu.size() < 5)
        return exceptionPdu(request, exception::kIllegalFunction);
    if (!line_)
        return exceptionPdu(request, exception::kPathUnavailable);
    const auto started = Clock::now();
    const auto outcome = line_->broadcast(request.pdu, policy_.turnaround);
    metrics_.addBusy(Clock::now() - started);
    if (outcome == qelsdk::RawExchange::Outcome::LineLost) {
        lose(qelsdk::lastError().message);
        return exceptionPdu(request, exception::kPathUnavailable);
    }
    if (function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister)
        return request.pdu;
    return {request.pdu.begin(), request.pdu.begin() + 5};
}

std::vector<std::uint8_t> LineWorker::passOn(const ClientRequest& request) {
    const int unit = request.unit;
    const auto now = Clock::now();
    const UnitHealth::Admit admit = health_.admit(unit, now);
    if (admit == UnitHealth::Admit::Absent)
        return exceptionPdu(request, exception::kTargetFailedToRespond);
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
            logLine("unit " + std::to_string(unit) + " on " + settings_.port + " is back");
        }
        return result.pdu;
    case Outcome::LineLost:
        lose(qelsdk::lastError().message);
        return exceptionPdu(request, exception::kPathUnavailable);
    case Outcome::NoReply:
    case Outcome::Damaged:
        break;
    }
    metrics_.count(unit,
                   result.outcome == Outcome::NoReply ? UnitEvent::NoReply : UnitEvent::Damaged);
    if (health_.missed(unit, done)) {
        metrics_.setAbsent(unit, true);
        logLine("unit " + std::to_string(unit) + " on " + settings_.port +
                " is absent: " + qelsdk::lastError().reason);
    }
    return exceptionPdu(request, exception::kTargetFailedToRespond);
}

} // namespace gateway
