// SPDX-License-Identifier: MIT
#include "SparkplugTopics.h"

#include <algorithm>

namespace zarvell::bridge::sparkplug {

bool isIdentifier(std::string_view text) {
    if (text.empty() || text.size() > 128 || text.front() == '$')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '/' && c != '+' && c != '#';
    });
}

std::string Topics::node(std::string_view type) const {
    return std::string(kNamespace) + "/" + settings_.groupId + "/" + std::string(type) + "/" +
           settings_.edgeNodeId;
}

std::string Topics::device(std::string_view type, std::string_view device) const {
    return node(type) + "/" + std::string(device);
}

std::string Topics::hostState() const {
    if (!settings_.primaryHostId)
        return {};
    return std::string(kNamespace) + "/STATE/" + *settings_.primaryHostId;
}

std::vector<std::string> Topics::subscriptions() const {
    std::vector<std::string> filters{node("NCMD"), device("DCMD", "+")};
    if (settings_.primaryHostId)
        filters.push_back(hostState());
    return filters;
}

ParsedTopic Topics::parse(std::string_view topic) const {
    if (settings_.primaryHostId && topic == hostState())
        return {Incoming::HostState, {}};
    if (topic == node("NCMD"))
        return {Incoming::NodeCommand, {}};
    const std::string dcmd = node("DCMD") + "/";
    if (topic.starts_with(dcmd)) {
        const std::string_view device = topic.substr(dcmd.size());
        if (!device.empty() && device.find('/') == std::string_view::npos)
            return {Incoming::DeviceCommand, std::string(device)};
    }
    return {};
}

} // namespace zarvell::bridge::sparkplug
