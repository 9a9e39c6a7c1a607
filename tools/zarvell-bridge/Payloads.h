// SPDX-License-Identifier: MIT
// The JSON the bridge publishes: a module's state, an edge, a command's answer and the Home
// Assistant discovery entries.
#ifndef ZARVELL_BRIDGE_PAYLOADS_H
#define ZARVELL_BRIDGE_PAYLOADS_H

#include "Edges.h"
#include <modulevalues/ModuleReading.h>
#include "Topics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvell::bridge {

// The keys of `zarvell-io read --json` and the time of the read.
std::string statePayload(const modulevalues::ModuleReading& reading, const std::string& timestamp);
// {"block": "DI", "channel": 2, "edge": "rising", "pulse": false, "timestamp": "..."}
std::string eventPayload(const Edge& edge, const std::string& timestamp);
// A value an answer reports by its name; nullopt: not known (null), e.g. a read-back that failed.
struct AnswerField {
    std::string name;
    std::optional<std::uint32_t> value;
};
// {"ok": true, "DO": 7}, or with a reason beside what is known:
// {"ok": true, "written": 165, "DO": null, "reason": "..."}. A reason is also given as "error",
// the name consumers written for the first answers read.
std::string answerPayload(bool ok, const std::vector<AnswerField>& fields,
                          const std::string& reason = {});
// {"ok": true, "DO": 7}: the values read back after the command, by their names.
std::string successPayload(const std::vector<std::pair<std::string, std::uint32_t>>& values);
// {"ok": false, "reason": "...", "error": "..."}
std::string failurePayload(const std::string& reason);

// Text from the network as a reason or a log line may show it: valid UTF-8 as it is, control
// characters and bytes that are not UTF-8 as \xNN, cut after maxChars characters ("...").
std::string shownText(std::string_view text, std::size_t maxChars = 40);

struct Retained {
    std::string topic;
    std::string payload;
};

struct DiscoveredModule {
    std::string name;
    int di = 0;
    int dout = 0;
};

// One entry per DI channel (binary_sensor, and an event entity for its edges) and per DO channel
// (switch).
std::vector<Retained> discoveryEntries(const Topics& topics, const DiscoveredModule& module);

} // namespace zarvell::bridge

#endif
