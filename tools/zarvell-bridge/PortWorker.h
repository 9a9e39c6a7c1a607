// SPDX-License-Identifier: MIT
// One line and the modules on it, polled in turn by a thread of its own over one open port, so
// that different lines run side by side. A module that stops answering is given up after a few
// missed polls (offline) and then asked again after a back-off that doubles, so that it costs the
// others on its line little.
//
// Commands for the line's modules take turns with the polls: after a command, every module whose
// poll was due by then is polled before the next command, so that a flood of commands delays a
// module's state by one command at most, and the commands still get the line between polls. A
// command that waited longer than its sender allows (its message expiry, or command-timeout-ms)
// is answered as expired instead of being carried out late; at a stop every command still waiting
// is answered.
#ifndef ZARVELL_BRIDGE_PORT_WORKER_H
#define ZARVELL_BRIDGE_PORT_WORKER_H

#include "BridgeConfig.h"
#include <modulevalues/ModuleReading.h>
#include "Outbox.h"

#include "qelsdk/Session.h"

#include <service/Backoff.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarvell::bridge {

// The answer to a command that waited in vain for its line.
inline constexpr const char* kExpired = "expired: the line was busy";
// The answer to a command still waiting when the bridge stops.
inline constexpr const char* kStopping = "not carried out: the bridge is stopping";

class PortWorker {
public:
    struct Entry {
        std::size_t slot = 0; // the module's number in the bridge, as the outbox knows it
        ModuleSettings settings;

        bool operator==(const Entry&) const = default;
    };

    // modules: all on one line.
    PortWorker(PollingSettings polling, std::vector<Entry> modules, Outbox& outbox);
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    void start();
    // Ends after the exchange under way; the port is closed. Every command still waiting, and any
    // that comes later, is answered kStopping.
    void stop();
    // The same, but the commands still waiting are handed back (for the worker that replaces this
    // one at a reload) rather than answered.
    std::deque<CommandRequest> stopAndTakeCommands();
    void submit(CommandRequest request);

    const std::vector<Entry>& modules() const { return entries_; }
    bool started() const { return thread_.joinable(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Polled {
        std::size_t slot = 0;
        ModuleSettings settings;
        std::optional<modulevalues::ModuleReading> last;
        enum class Availability { Unknown, Online, Offline } availability = Availability::Unknown;
        int misses = 0;
        service::Backoff retry;
        Clock::time_point due{};
        bool captures = false;     // capture-pulses, and the profile has a latch clear
        bool latchesFresh = false; // the latches were cleared after the last poll
        std::string lastReason;    // what was last said about it on standard error
    };

    void run();
    void halt();
    Clock::time_point deadlineOf(const CommandRequest& request) const;
    std::vector<CommandRequest> takeExpired(Clock::time_point now);
    bool openLine(std::string* reason);
    void poll(Polled& module);
    void missed(Polled& module, const std::string& reason);
    void execute(const CommandRequest& request);
    Polled* find(std::size_t slot);

    PollingSettings polling_;
    std::vector<Entry> entries_;
    Outbox& outbox_;
    std::string port_;
    int baud_;
    std::vector<Polled> modules_;
    std::unique_ptr<qelsdk::Session> session_;

    // Touched on the worker's thread only. The module whose poll last failed on this line;
    // nullopt after a success. A failure that follows another module's may be that module's
    // doing (its late reply, a gateway still busy with it), so it is tried once more at once.
    std::optional<std::size_t> lastFailed_;
    Clock::time_point lastCommandEnded_{};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<CommandRequest> commands_;
    bool stopping_ = false;
    bool stopped_ = false; // the thread has ended: commands are answered at once
    std::thread thread_;
};

} // namespace zarvell::bridge

#endif
