// SPDX-License-Identifier: MIT
#include "PortWorker.h"

#include "Edges.h"
#include "ModuleCommands.h"
#include "Payloads.h"

#include "qelsdk/Error.h"

#include <QELSDK.h>
#include <service/Log.h>

#include <algorithm>

namespace zarvell::bridge {

namespace {

// Commands queued for one line (every module on it together) that have not started yet. One that
// comes while this many wait is not queued: it is answered at once, "too many commands waiting for
// this line". Those carried over at a reload are submitted again and count the same way.
constexpr std::size_t kMaxWaitingCommands = 1000;

// After these the line is no use any more; it is opened again for the next exchange.
bool lineIsGone(qelsdk::ErrorCode code) {
    return code == qelsdk::ErrorCode::DeviceLost || code == qelsdk::ErrorCode::IoError;
}

} // namespace

PortWorker::PortWorker(PollingSettings polling, std::vector<Entry> modules, Outbox& outbox)
    : polling_(polling), entries_(std::move(modules)), outbox_(outbox),
      port_(entries_.at(0).settings.port), baud_(entries_.at(0).settings.baud) {
    const auto now = Clock::now();
    for (const Entry& entry : entries_) {
        Polled polled{entry.slot, entry.settings,
                      {},         Polled::Availability::Unknown,
                      0,          service::Backoff(polling_.retryMin, polling_.retryMax),
                      now,        false,
                      false,      {}};
        modules_.push_back(std::move(polled));
    }
}

PortWorker::~PortWorker() {
    stop();
}

void PortWorker::start() {
    thread_ = std::thread([this] { run(); });
}

void PortWorker::halt() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PortWorker::stop() {
    halt();
    std::deque<CommandRequest> waiting;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        waiting.swap(commands_);
    }
    for (const CommandRequest& request : waiting)
        outbox_.answer(request, failurePayload(kStopping));
}

std::deque<CommandRequest> PortWorker::stopAndTakeCommands() {
    halt();
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    return std::exchange(commands_, {});
}

void PortWorker::submit(CommandRequest request) {
    const char* refusal = kStopping;
    {
        std::unique_lock lock(mutex_);
        if (!stopped_ && commands_.size() < kMaxWaitingCommands) {
            commands_.push_back(std::move(request));
            lock.unlock();
            wake_.notify_all();
            return;
        }
        // A flood of commands is refused rather than held without bound.
        if (!stopped_)
            refusal = "too many commands waiting for this line";
    }
    outbox_.answer(request, failurePayload(refusal));
}

PortWorker::Polled* PortWorker::find(std::size_t slot) {
    for (Polled& module : modules_)
        if (module.slot == slot)
            return &module;
    return nullptr;
}

PortWorker::Clock::time_point PortWorker::deadlineOf(const CommandRequest& request) const {
    Clock::duration wait = polling_.commandTimeout;
    if (request.expiry)
        wait = std::min<Clock::duration>(wait, *request.expiry);
    return request.received + wait;
}

std::vector<CommandRequest> PortWorker::takeExpired(Clock::time_point now) {
    std::vector<CommandRequest> expired;
    for (auto it = commands_.begin(); it != commands_.end();) {
        if (deadlineOf(*it) <= now) {
            expired.push_back(std::move(*it));
            it = commands_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

void PortWorker::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        if (auto expired = takeExpired(now); !expired.empty()) {
            lock.unlock();
            for (const CommandRequest& request : expired)
                outbox_.answer(request, failurePayload(kExpired));
            lock.lock();
            continue;
        }
        Polled& next =
            *std::min_element(modules_.begin(), modules_.end(),
                              [](const Polled& a, const Polled& b) { return a.due < b.due; });
        // Polls and commands take turns: a command goes next only once every module that was due
        // when the last command ended has been polled.
        if (!commands_.empty() && next.due > lastCommandEnded_) {
            const CommandRequest request = std::move(commands_.front());
            commands_.pop_front();
            lock.unlock();
            execute(request);
            lastCommandEnded_ = Clock::now();
            lock.lock();
            continue;
        }
        if (next.due <= now) {
            lock.unlock();
            poll(next);
            lock.lock();
            continue;
        }
        // Nothing waits (a command would have gone above): sleep until the next poll, a command
        // or the stop.
        (void)wake_.wait_until(lock, next.due);
    }
    lock.unlock();
    session_.reset();
}

bool PortWorker::openLine(std::string* reason) {
    if (session_)
        return true;
    session_ = qelsdk::Session::open(qelsdk::LineSettings{{baud_, 'N', 8, 1}, port_});
    if (!session_) {
        *reason = qelsdk::lastError().message;
        return false;
    }
    qelsdk::Module& line = session_->module();
    // Each module's own profile wins over what the port file gives its unit.
    std::map<int, qelsdk::config::Profile> perUnit;
    for (const Polled& module : modules_) {
        const ModuleSettings& settings = module.settings;
        perUnit.emplace(settings.unit,
                        settings.profile ? *settings.profile : line.profileFor(settings.unit));
    }
    line.setProfiles(qelsdk::config::builtInDefaultProfile(), perUnit);
    for (Polled& module : modules_) {
        const qelsdk::config::Profile& profile = line.profileFor(module.settings.unit);
        module.captures = module.settings.capturePulses && profile.clear.has_value();
        if (module.settings.capturePulses && !module.captures)
            service::log(service::Severity::Info,
                         module.settings.name +
                             ": capture-pulses needs a latch clear, which profile " + profile.name +
                             " does not have; short pulses are not reported");
    }
    return true;
}

void PortWorker::missed(Polled& module, const std::string& reason) {
    const auto now = Clock::now();
    if (reason != module.lastReason) {
        service::log(service::Severity::Info, module.settings.name + ": " + reason);
        module.lastReason = reason;
    }
    lastFailed_ = module.slot;
    if (++module.misses >= polling_.missesOffline) {
        if (module.availability != Polled::Availability::Offline) {
            module.availability = Polled::Availability::Offline;
            service::log(service::Severity::Info, module.settings.name + ": offline after " +
                                                      std::to_string(module.misses) +
                                                      " missed polls");
            outbox_.availability(module.slot, false);
        }
        module.due = now + module.retry.take();
        return;
    }
    outbox_.missed(module.slot, module.misses, reason);
    module.due = std::max(module.due + module.settings.interval, now);
}

void PortWorker::poll(Polled& module) {
    const ModuleSettings& settings = module.settings;
    std::string openFailure;
    if (!openLine(&openFailure)) {
        missed(module, openFailure);
        return;
    }
    const std::int32_t address = MODULE_ADDRESS_FLAG | settings.unit;
    auto when = std::chrono::system_clock::now();
    auto reading =
        modulevalues::readModule(session_->module(), address, settings.di, settings.dout);
    // Right after another module failed, the line may still be busy with that one (its late
    // reply, a gateway that still waits for it): this module is asked once more at once, and
    // that answer counts, so that a module is offline for its own silence only.
    if (!reading && lastFailed_ && *lastFailed_ != module.slot &&
        !lineIsGone(qelsdk::lastError().code)) {
        when = std::chrono::system_clock::now();
        reading = modulevalues::readModule(session_->module(), address, settings.di, settings.dout);
    }
    if (!reading) {
        const qelsdk::ErrorCode code = qelsdk::lastError().code;
        const std::string reason = qelsdk::lastError().message;
        if (lineIsGone(code))
            session_.reset();
        missed(module, reason);
        return;
    }
    lastFailed_.reset();
    // Cleared at once after the read, so that the latches of the next poll hold only what came
    // after this one.
    bool cleared = false;
    if (module.captures) {
        cleared = session_->module().clearLatches(address);
        if (!cleared && lineIsGone(qelsdk::lastError().code))
            session_.reset();
    }

    const bool wasOffline = module.availability == Polled::Availability::Offline;
    if (wasOffline)
        service::log(service::Severity::Info, settings.name + ": online again");
    else if (!module.lastReason.empty())
        service::log(service::Severity::Info, settings.name + ": answers again");
    if (module.availability != Polled::Availability::Online) {
        module.availability = Polled::Availability::Online;
        outbox_.availability(module.slot, true);
    }
    module.lastReason.clear();
    module.misses = 0;
    module.retry.reset();

    if (module.last) {
        for (const Edge& edge : edgesBetween(*module.last, *reading, settings.di, settings.dout,
                                             module.captures && module.latchesFresh))
            outbox_.edge(module.slot, edge, when);
    }
    if (!module.last || stateChanged(*module.last, *reading, module.captures))
        outbox_.state(module.slot, *reading, when);
    outbox_.polled(module.slot, *reading, when);
    module.last = *reading;
    module.latchesFresh = cleared;
    module.due = std::max(module.due + settings.interval, Clock::now());
}

void PortWorker::execute(const CommandRequest& request) {
    Polled* module = find(request.module);
    if (!module)
        return;
    if (deadlineOf(request) <= Clock::now()) {
        outbox_.answer(request, failurePayload(kExpired));
        return;
    }
    const auto plan = planCommand(module->settings, request);
    if (const auto* refusal = std::get_if<std::string>(&plan)) {
        outbox_.answer(request, failurePayload(*refusal));
        return;
    }
    std::string reason;
    if (!openLine(&reason)) {
        outbox_.answer(request, failurePayload(reason));
        return;
    }
    const CommandOutcome outcome =
        carryOut(session_->module(), module->settings, std::get<PlannedCommand>(plan));
    if (lineIsGone(qelsdk::lastError().code))
        session_.reset();
    outbox_.answer(request, outcome.payload);
    if (outcome.touched) {
        // The state follows the command at once rather than at the next interval; a clear also
        // wipes what the latches held since the last poll.
        module->due = Clock::now();
        if (std::holds_alternative<ClearAll>(std::get<PlannedCommand>(plan)))
            module->latchesFresh = false;
    }
}

} // namespace zarvell::bridge
