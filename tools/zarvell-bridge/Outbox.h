// SPDX-License-Identifier: MIT
// Where the pollers put what they have to say; the bridge turns it into topics and queues it.
#ifndef ZARVELL_BRIDGE_OUTBOX_H
#define ZARVELL_BRIDGE_OUTBOX_H

#include "Edges.h"
#include <modulevalues/ModuleReading.h>
#include "Topics.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace zarvell::bridge {

// A command as it came from the broker, with where its answer goes.
struct CommandRequest {
    std::size_t module = 0; // index into the configuration's modules
    CommandKind kind = CommandKind::SetDo;
    std::string channel;
    std::string payload;
    std::string topic;
    std::optional<std::string> responseTopic;
    std::optional<std::string> correlation;
    // When it came, and how long its sender lets it wait (its MQTT 5 message expiry): a command
    // that waited past that, or past command-timeout-ms, is answered rather than carried out late.
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
    std::optional<std::chrono::seconds> expiry;
};

class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void state(std::size_t module, const modulevalues::ModuleReading& reading,
                       std::chrono::system_clock::time_point when) = 0;
    virtual void edge(std::size_t module, const Edge& edge,
                      std::chrono::system_clock::time_point when) = 0;
    virtual void availability(std::size_t module, bool online) = 0;
    virtual void answer(const CommandRequest& request, const std::string& payload) = 0;
    // Every read that succeeded, after its edges and state, changed or not.
    virtual void polled(std::size_t /*module*/, const modulevalues::ModuleReading& /*reading*/,
                        std::chrono::system_clock::time_point /*when*/) {}
    // A missed poll that does not yet make the module offline.
    virtual void missed(std::size_t /*module*/, int /*misses*/, const std::string& /*reason*/) {}
};

} // namespace zarvell::bridge

#endif
