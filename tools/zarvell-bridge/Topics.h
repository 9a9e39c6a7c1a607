// SPDX-License-Identifier: MIT
// The topics of the bridge's contract with its consumers, and the commands read back from them.
#ifndef ZARVELL_BRIDGE_TOPICS_H
#define ZARVELL_BRIDGE_TOPICS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvellbridge {

enum class CommandKind { SetDo, SetDoChannel, ClearLatches };

struct CommandTopic {
    std::size_t module = 0; // index into the names given
    CommandKind kind = CommandKind::SetDo;
    std::string channel; // the level between do/ and /set, as written, for SetDoChannel
};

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

private:
    std::string of(std::string_view module, std::string_view leaf) const {
        return prefix_ + "/" + std::string(module) + "/" + std::string(leaf);
    }

    std::string prefix_;
    std::string clientId_;
};

} // namespace zarvellbridge

#endif
