// SPDX-License-Identifier: MIT
// The bridge: a worker per line polling its modules, and the link to the broker, joined by the
// delivery queue. It knows the topics, remembers the last state and availability of every module
// so that they go out again after each reconnect, and routes commands to the line of their
// module.
#ifndef ZARVELL_BRIDGE_BRIDGE_H
#define ZARVELL_BRIDGE_BRIDGE_H

#include "BridgeConfig.h"
#include "DeliveryQueue.h"
#include "MqttLink.h"
#include "Outbox.h"
#include "PortWorker.h"
#include "Topics.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvellbridge {

class Bridge : public Outbox {
public:
    explicit Bridge(BridgeConfig config);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool start();
    // The pollers first, so that nothing new comes; then what is queued goes out within
    // flushFor, the bridge says it is offline and leaves the broker.
    // false when the broker connection could not be ended in time (see MqttLink::stop).
    bool stop(std::chrono::milliseconds flushFor);

    void state(std::size_t module, const zarvellio::ModuleReading& reading,
               std::chrono::system_clock::time_point when) override;
    void edge(std::size_t module, const Edge& edge,
              std::chrono::system_clock::time_point when) override;
    void availability(std::size_t module, bool online) override;
    void answer(const CommandRequest& request, const std::string& payload) override;

private:
    void send(OutMessage message);
    void republish();
    void command(IncomingMessage message);
    // Said once in a line with how to clear it, and answered on its response topic if it has one.
    void refuseRetained(const CommandRequest& request);

    BridgeConfig config_;
    Topics topics_;
    std::vector<std::string> names_;
    DeliveryQueue queue_;
    std::unique_ptr<MqttLink> link_;
    std::vector<std::unique_ptr<PortWorker>> workers_;
    std::vector<PortWorker*> workerOf_; // by module index

    std::mutex mutex_;
    std::vector<std::optional<std::string>> lastState_;        // by module index
    std::vector<std::optional<std::string>> lastAvailability_; // by module index
};

} // namespace zarvellbridge

#endif
