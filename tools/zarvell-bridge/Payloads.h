// SPDX-License-Identifier: MIT
// The JSON the bridge publishes: a module's state, an edge, a command's answer and the Home
// Assistant discovery entries.
#ifndef ZARVELL_BRIDGE_PAYLOADS_H
#define ZARVELL_BRIDGE_PAYLOADS_H

#include "Edges.h"
#include "ModuleReading.h"
#include "Topics.h"

#include <string>
#include <utility>
#include <vector>

namespace zarvellbridge {

// The keys of `zarvell-io read --json` and the time of the read.
std::string statePayload(const zarvellio::ModuleReading& reading, const std::string& timestamp);
// {"block": "DI", "channel": 2, "edge": "rising", "pulse": false, "timestamp": "..."}
std::string eventPayload(const Edge& edge, const std::string& timestamp);
// {"ok": true, "DO": 7}: the values read back after the command, by their names.
std::string successPayload(const std::vector<std::pair<std::string, std::uint32_t>>& values);
// {"ok": false, "error": "..."}
std::string failurePayload(const std::string& error);

struct Retained {
    std::string topic;
    std::string payload;
};

struct DiscoveredModule {
    std::string name;
    int di = 0;
    int dout = 0;
};

// One entry per DI channel (binary_sensor) and per DO channel (switch).
std::vector<Retained> discoveryEntries(const Topics& topics, const DiscoveredModule& module);

} // namespace zarvellbridge

#endif
