// SPDX-License-Identifier: MIT
// The bridge: a worker per line polling its modules, and the link to the broker, joined by the
// delivery queue. It knows the topics, remembers the last state and availability of every module
// so that they go out again after each reconnect, and routes commands to the line of their
// module. A reload swaps the modules while the link stays up: the lines whose modules did not
// change keep running untouched. At start and at a reload it removes the retained topics it
// published before that the configuration no longer has (RetainedRecord.h).
//
// With [sparkplug] the bridge is a Sparkplug B edge node instead (sparkplug/SparkplugNode.h): the
// same pollers and commands, its own topics and payloads, and no retained topics.
//
// A module keeps its number (its slot) for the bridge's life, so that a line's worker and the
// bridge agree on it across reloads; a module taken out leaves its slot empty.
#ifndef ZARVELL_BRIDGE_BRIDGE_H
#define ZARVELL_BRIDGE_BRIDGE_H

#include "BridgeConfig.h"
#include "DeliveryQueue.h"
#include "MqttLink.h"
#include "Outbox.h"
#include "PortWorker.h"
#include "SparkplugNode.h"
#include "Topics.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace zarvell::bridge {

class Bridge : public Outbox {
public:
    explicit Bridge(BridgeConfig config);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool start();
    // The pollers first, so that nothing new comes (the commands still waiting are answered);
    // then what is queued goes out within flushFor, the bridge says it is offline and leaves the
    // broker. false when the broker connection could not be ended in time (see MqttLink::stop).
    bool stop(std::chrono::milliseconds flushFor);
    // Takes a configuration with the same [mqtt] (another [mqtt] needs a new Bridge): modules
    // added, removed or changed, their lines' workers replaced, waiting commands carried over.
    void reload(BridgeConfig next);

    void state(std::size_t module, const modulevalues::ModuleReading& reading,
               std::chrono::system_clock::time_point when) override;
    void edge(std::size_t module, const Edge& edge,
              std::chrono::system_clock::time_point when) override;
    void availability(std::size_t module, bool online) override;
    void answer(const CommandRequest& request, const std::string& payload) override;
    void polled(std::size_t module, const modulevalues::ModuleReading& reading,
                std::chrono::system_clock::time_point when) override;
    void missed(std::size_t module, int misses, const std::string& reason) override;

private:
    void startSparkplug();
    void devicesToNode();
    void submitFromNode(CommandRequest request);
    void send(OutMessage message);
    void republish();
    std::string nameOf(std::size_t slot) const; // empty for a module taken out
    // The retained topics of the configuration as it stands; slotsMutex_ held.
    std::set<std::string> retainedTopics() const;
    // Queues the removal of what was published before and is no more, and keeps the record.
    void removeStaleRetained();
    void queueDiscovery();
    void command(IncomingMessage message);
    // Said once in a line with how to clear it, and answered on its response topic if it has one.
    void refuseRetained(const CommandRequest& request);

    BridgeConfig config_;
    Topics topics_;
    std::optional<std::filesystem::path> record_; // of the retained topics

    // Held shared by whoever looks a module up (a command, a poller's report), exclusively by a
    // reload while it changes the slots.
    mutable std::shared_mutex slotsMutex_;
    std::vector<std::string> names_; // by slot; empty for a module taken out
    DeliveryQueue queue_;
    std::unique_ptr<sparkplug::Node> node_; // Sparkplug mode only
    std::unique_ptr<MqttLink> link_;
    std::vector<std::unique_ptr<PortWorker>> workers_;
    std::vector<PortWorker*> workerOf_; // by slot

    std::mutex mutex_;
    std::vector<std::optional<std::string>> lastState_;        // by slot
    std::vector<std::optional<std::string>> lastAvailability_; // by slot
};

} // namespace zarvell::bridge

#endif
