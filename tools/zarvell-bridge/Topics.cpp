// SPDX-License-Identifier: MIT
#include "Topics.h"

namespace zarvellbridge {

std::optional<CommandTopic> Topics::parseCommand(std::string_view topic,
                                                 const std::vector<std::string>& modules) const {
    if (!topic.starts_with(prefix_) || topic.substr(prefix_.size(), 1) != "/")
        return std::nullopt;
    topic.remove_prefix(prefix_.size() + 1);
    const auto slash = topic.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = topic.substr(0, slash);
    const std::string_view leaf = topic.substr(slash + 1);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i] != name)
            continue;
        if (leaf == "do/set")
            return CommandTopic{i, CommandKind::SetDo, {}};
        if (leaf == "latches/clear")
            return CommandTopic{i, CommandKind::ClearLatches, {}};
        if (leaf.starts_with("do/") && leaf.ends_with("/set") && leaf.size() > 7) {
            const std::string_view channel = leaf.substr(3, leaf.size() - 7);
            if (channel.find('/') == std::string_view::npos)
                return CommandTopic{i, CommandKind::SetDoChannel, std::string(channel)};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zarvellbridge
