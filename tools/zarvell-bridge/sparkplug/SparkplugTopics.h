// SPDX-License-Identifier: MIT
// The Sparkplug B topic namespace of one edge node: spBv1.0/<group>/<type>/<edge node>[/<device>]
// for what it publishes and the commands it takes, and spBv1.0/STATE/<host> for its primary
// host's state.
#ifndef ZARVELL_BRIDGE_SPARKPLUG_TOPICS_H
#define ZARVELL_BRIDGE_SPARKPLUG_TOPICS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvell::bridge::sparkplug {

inline constexpr std::string_view kNamespace = "spBv1.0";

// The [sparkplug] table: the bridge is then an edge node rather than a JSON publisher.
struct Settings {
    std::string groupId;
    std::string edgeNodeId;
    std::optional<std::string> primaryHostId;

    bool operator==(const Settings&) const = default;
};

// Whether text may be a group, edge node, device or host id: a topic level of its own, so no
// '/', '+' or '#', nothing the broker keeps for itself, and printable.
bool isIdentifier(std::string_view text);

enum class Incoming { None, NodeCommand, DeviceCommand, HostState };

struct ParsedTopic {
    Incoming kind = Incoming::None;
    std::string device; // for a DeviceCommand
};

class Topics {
public:
    explicit Topics(Settings settings) : settings_(std::move(settings)) {}

    const Settings& settings() const { return settings_; }
    // NBIRTH, NDEATH, NDATA, NCMD.
    std::string node(std::string_view type) const;
    // DBIRTH, DDEATH, DDATA, DCMD.
    std::string device(std::string_view type, std::string_view device) const;
    // Empty without a primary host.
    std::string hostState() const;
    // NCMD, DCMD of every device, and the primary host's STATE.
    std::vector<std::string> subscriptions() const;

    ParsedTopic parse(std::string_view topic) const;

private:
    Settings settings_;
};

} // namespace zarvell::bridge::sparkplug

#endif
