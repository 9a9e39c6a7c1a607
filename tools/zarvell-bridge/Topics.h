// SPDX-License-Identifier: MIT
// The topics of the bridge's contract with its consumers, and the commands read back from them.
#ifndef ZARVELL_BRIDGE_TOPICS_H
#define ZARVELL_BRIDGE_TOPICS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvell::bridge {

enum class CommandKind { SetDo, SetDoChannel, ClearLatches };

struct CommandTopic {
    std::size_t module = 0; // index into the names given
    CommandKind kind = CommandKind::SetDo;
    std::string channel; // the level between do/ and /set, as written, for SetDoChannel
};

// Where Home Assistant looks for its discovery entries.
inline constexpr std::string_view kDiscoveryPrefix = "homeassistant";

class Topics {
public:
    Topics(std::string prefix, std::string clientId)
        : prefix_(std::move(prefix)), clientId_(std::move(clientId)) {}

    const std::string& prefix() const { return prefix_; }
    std::string bridgeAvailability() const {
        return prefix_ + "/bridge/" + clientId_ + "/availability";
    }
    std::string state(std::string_view module) const { return of(module, "state"); }
    std::string availability(std::string_view module) const { return of(module, "availability"); }
    std::string event(std::string_view module) const { return of(module, "event"); }
    std::string setDo(std::string_view module) const { return of(module, "do/set"); }
    std::string setDoChannel(std::string_view module, int channel) const {
        return of(module, "do/" + std::to_string(channel) + "/set");
    }
    std::string latchesClear(std::string_view module) const { return of(module, "latches/clear"); }
    // The subscriptions that bring a module's commands.
    std::vector<std::string> commandFilters(std::string_view module) const {
        return {setDo(module), of(module, "do/+/set"), latchesClear(module)};
    }

    std::optional<CommandTopic> parseCommand(std::string_view topic,
                                             const std::vector<std::string>& modules) const;

    // Why an answer may not be published on a command's response topic; empty when it may. An
    // answer on a topic the bridge reads would be taken as a command, and one on a topic it
    // publishes would forge a state, an availability or an entity: the response topic would let
    // a client do there what the broker's ACL does not let it do itself.
    std::string refusedResponseTopic(std::string_view topic) const;

private:
    std::string of(std::string_view module, std::string_view leaf) const {
        return prefix_ + "/" + std::string(module) + "/" + std::string(leaf);
    }

    std::string prefix_;
    std::string clientId_;
};

} // namespace zarvell::bridge

#endif
