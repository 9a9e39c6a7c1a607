// SPDX-License-Identifier: MIT
// One line and the modules on it, polled in turn by a thread of its own over one open port, so
// that different lines run side by side. A module that stops answering is given up after a few
// missed polls (offline) and then asked again after a back-off that doubles, so that it costs the
// others on its line little. Commands for the line's modules are carried out between polls.
#ifndef ZARVELL_BRIDGE_PORT_WORKER_H
#define ZARVELL_BRIDGE_PORT_WORKER_H

#include "Backoff.h"
#include "BridgeConfig.h"
#include "ModuleReading.h"
#include "Outbox.h"

#include "qelsdk/Session.h"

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

namespace zarvellbridge {

class PortWorker {
public:
    // modules: indices into config.modules, all on one port.
    PortWorker(const BridgeConfig& config, std::vector<std::size_t> modules, Outbox& outbox);
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    void start();
    // Ends after the exchange under way; the port is closed.
    void stop();
    void submit(CommandRequest request);

private:
    using Clock = std::chrono::steady_clock;

    struct Polled {
        std::size_t index = 0; // into config.modules
        const ModuleSettings* settings = nullptr;
        std::optional<zarvellio::ModuleReading> last;
        enum class Availability { Unknown, Online, Offline } availability = Availability::Unknown;
        int misses = 0;
        Backoff retry;
        Clock::time_point due{};
        bool captures = false;     // capture-pulses, and the profile has a latch clear
        bool latchesFresh = false; // the latches were cleared after the last poll
        std::string lastReason;    // what was last said about it on standard error
    };

    void run();
    bool openLine(std::string* reason);
    void poll(Polled& module);
    void missed(Polled& module, const std::string& reason);
    void execute(const CommandRequest& request);
    Polled* find(std::size_t index);

    const BridgeConfig& config_;
    Outbox& outbox_;
    std::string port_;
    int baud_;
    std::vector<Polled> modules_;
    std::unique_ptr<qelsdk::Session> session_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<CommandRequest> commands_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zarvellbridge

#endif
