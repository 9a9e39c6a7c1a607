// SPDX-License-Identifier: MIT
#include "Payloads.h"

#include "Json.h"

#include <cctype>

namespace zarvellbridge {

using zarvellio::jsonString;

std::string statePayload(const zarvellio::ModuleReading& reading, const std::string& timestamp) {
    return zarvellio::readingJson(reading, timestamp);
}

std::string eventPayload(const Edge& edge, const std::string& timestamp) {
    return std::string("{\"block\": \"") + (edge.block == EdgeBlock::Di ? "DI" : "DO") +
           "\", \"channel\": " + std::to_string(edge.channel) + ", \"edge\": \"" +
           (edge.rising ? "rising" : "falling") +
           "\", \"pulse\": " + (edge.pulse ? "true" : "false") +
           ", \"timestamp\": " + jsonString(timestamp) + "}";
}

std::string successPayload(const std::vector<std::pair<std::string, std::uint32_t>>& values) {
    std::string json = "{\"ok\": true";
    for (const auto& [name, value] : values)
        json += ", " + jsonString(name) + ": " + std::to_string(value);
    return json + "}";
}

std::string failurePayload(const std::string& error) {
    return "{\"ok\": false, \"error\": " + jsonString(error) + "}";
}

namespace {

// Discovery ids take letters, digits, '-' and '_' only; a prefix may have '/' in it.
std::string idOf(const std::string& text) {
    std::string id = text;
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return id;
}

std::string channelTemplate(const char* block, int channel) {
    return "{{ 'ON' if (value_json." + std::string(block) + " | int(0)) | bitwise_and(" +
           std::to_string(1u << channel) + ") else 'OFF' }}";
}

std::string commonFields(const Topics& topics, const DiscoveredModule& module,
                         const std::string& uniqueId, const std::string& label) {
    const std::string device = idOf(topics.prefix()) + "_" + module.name;
    return "\"name\": " + jsonString(label) + ", \"unique_id\": " + jsonString(uniqueId) +
           ", \"state_topic\": " + jsonString(topics.state(module.name)) +
           ", \"availability\": [{\"topic\": " + jsonString(topics.bridgeAvailability()) +
           "}, {\"topic\": " + jsonString(topics.availability(module.name)) +
           "}], \"availability_mode\": \"all\", \"device\": {\"identifiers\": [" +
           jsonString(device) + "], \"name\": " + jsonString(module.name) +
           ", \"model\": \"DIO module\", \"manufacturer\": \"Zarvell bridge\"}";
}

} // namespace

std::vector<Retained> discoveryEntries(const Topics& topics, const DiscoveredModule& module) {
    std::vector<Retained> entries;
    const std::string base = idOf(topics.prefix()) + "_" + module.name;
    for (int n = 0; n < module.di; ++n) {
        const std::string id = base + "_di" + std::to_string(n);
        entries.push_back({"homeassistant/binary_sensor/" + id + "/config",
                           "{" + commonFields(topics, module, id, "DI " + std::to_string(n)) +
                               ", \"value_template\": " + jsonString(channelTemplate("DI", n)) +
                               ", \"payload_on\": \"ON\", \"payload_off\": \"OFF\"}"});
    }
    for (int n = 0; n < module.dout; ++n) {
        const std::string id = base + "_do" + std::to_string(n);
        entries.push_back(
            {"homeassistant/switch/" + id + "/config",
             "{" + commonFields(topics, module, id, "DO " + std::to_string(n)) +
                 ", \"command_topic\": " + jsonString(topics.setDoChannel(module.name, n)) +
                 ", \"value_template\": " + jsonString(channelTemplate("DO", n)) +
                 ", \"payload_on\": \"ON\", \"payload_off\": \"OFF\", \"state_on\": \"ON\", "
                 "\"state_off\": \"OFF\"}"});
    }
    return entries;
}

} // namespace zarvellbridge
