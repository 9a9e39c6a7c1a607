// SPDX-License-Identifier: MIT
// The bridge as a Sparkplug B edge node: each module is a device. It keeps what a host relies on:
// the birth/death sequence (bdSeq) that ties the NBIRTH of a connection to the NDEATH the broker
// holds as its will, one seq 0-255 over every message of the node, a DBIRTH with every metric
// (name, alias, data type, value) before any DDATA of its device, DDATA by exception and by alias
// only, a DDEATH when a module stops answering and a new DBIRTH when it is back, a rebirth on
// request, and, with a primary host, no birth until the host's STATE says it is online.
//
// Every method may be called from any thread; the messages it makes go out in the order they
// were made, each with the next seq.
#ifndef ZARVELL_BRIDGE_SPARKPLUG_NODE_H
#define ZARVELL_BRIDGE_SPARKPLUG_NODE_H

#include "SparkplugPayload.h"
#include "SparkplugTopics.h"

#include "DeliveryQueue.h"
#include "Edges.h"
#include "LogLimiter.h"
#include <modulevalues/ModuleReading.h>
#include "MqttLink.h"
#include "Outbox.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::bridge::sparkplug {

inline constexpr const char* kRebirth = "Node Control/Rebirth";
inline constexpr const char* kBdSeq = "bdSeq";
inline constexpr const char* kLatchesClear = "Latches/Clear";
inline constexpr const char* kMissedPolls = "Health/Missed Polls";
inline constexpr const char* kLastError = "Health/Last Error";
inline constexpr std::uint64_t kBdSeqAlias = 1;
inline constexpr std::uint64_t kRebirthAlias = 2;

// A module as a device.
struct DeviceSettings {
    std::string name;
    int di = 0;
    int dout = 0;
    bool capturePulses = false;

    bool operator==(const DeviceSettings&) const = default;
};

// The metric a device alias stands for: slot s, metric i is alias (s + 1) * 1024 + i, so that
// the aliases of the node's metrics are unique and a module keeps its own across reloads.
std::uint64_t deviceAlias(std::size_t slot, std::size_t index);

using Millis64 = std::uint64_t; // ms since the epoch

class Node {
public:
    struct Hooks {
        // Queues a message for the broker (in the node's order) and hands the queue on.
        std::function<void(OutMessage)> push;
        std::function<void()> pump;
        // Forgets what is queued: messages of a session that ended.
        std::function<void()> purge;
        // Hands a command to the line of its module.
        std::function<void(CommandRequest)> submit;
        // Ends the MQTT session (its NDEATH first) and connects again: the primary host left.
        std::function<void()> leave;
    };

    Node(Settings settings, Hooks hooks);

    // The modules by slot (nullopt: a slot left empty); at start and at each reload. A device
    // whose settings changed, or that was taken out, is declared dead (it is born again at its
    // next read).
    void setDevices(const std::vector<std::optional<DeviceSettings>>& bySlot);
    // Slots whose poller was replaced at a reload: they report afresh, so they are dead until then.
    void restart(const std::vector<std::size_t>& slots);

    // Before each MQTT CONNECT: the NDEATH to register as the will, with the next bdSeq.
    std::string nextWill();
    // The NDEATH of the current connection, for a clean stop.
    std::string death() const;

    // The link is up (subscriptions asked for) or down.
    void connected();
    void disconnected();
    // An NCMD, a DCMD or the primary host's STATE.
    void message(const IncomingMessage& message);

    // From the pollers.
    void availability(std::size_t slot, bool online);
    void edge(std::size_t slot, const Edge& edge, std::chrono::system_clock::time_point when);
    void polled(std::size_t slot, const modulevalues::ModuleReading& reading,
                std::chrono::system_clock::time_point when);
    void missed(std::size_t slot, int misses, const std::string& reason);
    // The outcome of a command handed to a poller ({"ok": ...} as the JSON mode answers).
    void answer(const CommandRequest& request, const std::string& payload);

    const Topics& topics() const { return topics_; }

private:
    enum class Phase { Disconnected, WaitingForHost, Born };
    enum class Source { Di, Do, LowLatch, HighLatch, Clear, Misses, LastError };
    struct Def {
        std::string name;
        DataType type;
        Source source;
        int channel = 0;
    };
    struct Pulse {
        std::size_t index = 0; // into the device's defs
        bool value = false;
        Millis64 at = 0;
    };
    struct Device {
        std::optional<DeviceSettings> settings;
        bool online = false; // its poller has it answering
        bool born = false;   // its DBIRTH went out in this session
        std::vector<Def> defs;
        std::vector<Value> values; // as last published, by def
        std::optional<modulevalues::ModuleReading> reading;
        Millis64 readAt = 0;
        std::vector<Pulse> pulses; // seen in the latches at the read under way
        std::uint64_t misses = 0;
        std::string lastError;
        std::vector<bool> forced; // by def: reported at the next read whatever its value
    };

    // mutex_ held for all of these.
    std::uint64_t nextSeq();
    void send(std::string topic, const Payload& payload);
    void birth();
    void deviceBirth(std::size_t slot);
    void deviceDeath(std::size_t slot);
    Value valueOf(const Device& device, const Def& def) const;
    std::vector<Def> layout(const DeviceSettings& settings,
                            const modulevalues::ModuleReading& reading) const;
    std::optional<std::size_t> slotOf(const std::string& name) const;
    void hostState(const std::string& payload, bool* leave);
    void nodeCommand(const std::string& payload);
    // The commands to hand on (outside the lock: a poller may answer at once), or none.
    std::vector<CommandRequest> deviceCommand(const std::string& device,
                                              const std::string& payload);
    void refuse(const std::string& what, const std::string& reason);

    Topics topics_;
    Hooks hooks_;
    mutable std::mutex mutex_;
    Phase phase_ = Phase::Disconnected;
    std::uint64_t seq_ = 0;
    std::uint64_t nextBdSeq_ = 0;
    std::uint64_t bdSeq_ = 0;
    std::optional<double> hostTimestamp_; // of the last STATE taken
    bool hostOnline_ = false;
    std::vector<Device> devices_; // by slot
    LogLimiter refusals_;
};

} // namespace zarvell::bridge::sparkplug

#endif
