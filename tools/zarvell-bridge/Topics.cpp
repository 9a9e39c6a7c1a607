// SPDX-License-Identifier: MIT
#include "Topics.h"

namespace zarvell::bridge {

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

namespace {

bool under(std::string_view topic, std::string_view root) {
    return topic == root || (topic.starts_with(root) && topic.substr(root.size(), 1) == "/");
}

} // namespace

std::string Topics::refusedResponseTopic(std::string_view topic) const {
    if (topic.empty())
        return "the response topic is empty";
    if (topic.find_first_of("+#") != std::string_view::npos)
        return "the response topic has a wildcard (+ or #)";
    if (topic.front() == '$')
        return "the response topic begins with $, the broker's own";
    if (under(topic, prefix_))
        return "the response topic is under " + prefix_ + "/, the bridge's own topics";
    if (under(topic, kDiscoveryPrefix))
        return "the response topic is under " + std::string(kDiscoveryPrefix) +
               "/, where the bridge announces its entities";
    return {};
}

} // namespace zarvell::bridge
