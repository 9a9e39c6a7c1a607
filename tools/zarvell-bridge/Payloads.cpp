// SPDX-License-Identifier: MIT
#include "Payloads.h"

#include <modulevalues/JsonText.h>

#include <cctype>
#include <cstdio>

namespace zarvell::bridge {

using modulevalues::jsonString;

std::string statePayload(const modulevalues::ModuleReading& reading, const std::string& timestamp) {
    return modulevalues::readingJson(reading, timestamp);
}

std::string eventPayload(const Edge& edge, const std::string& timestamp) {
    return std::string("{\"block\": \"") + (edge.block == EdgeBlock::Di ? "DI" : "DO") +
           "\", \"channel\": " + std::to_string(edge.channel) + ", \"edge\": \"" +
           (edge.rising ? "rising" : "falling") +
           "\", \"pulse\": " + (edge.pulse ? "true" : "false") +
           ", \"timestamp\": " + jsonString(timestamp) + "}";
}

std::string answerPayload(bool ok, const std::vector<AnswerField>& fields,
                          const std::string& reason) {
    std::string json = ok ? "{\"ok\": true" : "{\"ok\": false";
    for (const AnswerField& field : fields)
        json += ", " + jsonString(field.name) + ": " +
                (field.value ? std::to_string(*field.value) : std::string("null"));
    if (!reason.empty())
        json += ", \"reason\": " + jsonString(reason) + ", \"error\": " + jsonString(reason);
    return json + "}";
}

std::string successPayload(const std::vector<std::pair<std::string, std::uint32_t>>& values) {
    std::vector<AnswerField> fields;
    fields.reserve(values.size());
    for (const auto& [name, value] : values)
        fields.push_back({name, value});
    return answerPayload(true, fields);
}

std::string failurePayload(const std::string& reason) {
    return answerPayload(false, {}, reason);
}

namespace {

// The length of the UTF-8 sequence at the front of text, 0 when it is not one: overlong forms,
// surrogates and values above U+10FFFF are not.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string shownText(std::string_view text, std::size_t maxChars) {
    std::string shown;
    std::size_t chars = 0;
    while (!text.empty()) {
        if (chars == maxChars)
            return shown + "...";
        const std::size_t length = utf8Length(text);
        const auto lead = static_cast<unsigned char>(text.front());
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            char escape[8];
            (void)std::snprintf(escape, sizeof escape, "\\x%02x", lead);
            shown += escape;
            text.remove_prefix(1);
        } else {
            shown += text.substr(0, length);
            text.remove_prefix(length);
        }
        ++chars;
    }
    return shown;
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

// The edges of one DI channel out of the module's event topic, as Home Assistant's event types.
// A pulse (or a dip) comes as its two edges with "pulse": true; it is one "pulse" event, taken
// at the rising one, so that one pulse is one event. Messages of other channels render nothing,
// which Home Assistant passes over.
std::string edgeTemplate(int channel) {
    return "{% if value_json.block == 'DI' and value_json.channel == " + std::to_string(channel) +
           " %}{% if not value_json.pulse %}{\"event_type\": \"{{ value_json.edge }}\"}"
           "{% elif value_json.edge == 'rising' %}{\"event_type\": \"pulse\"}{% endif %}"
           "{% endif %}";
}

std::string commonFields(const Topics& topics, const DiscoveredModule& module,
                         const std::string& uniqueId, const std::string& label,
                         const std::string& stateTopic) {
    const std::string device = idOf(topics.prefix()) + "_" + module.name;
    return "\"name\": " + jsonString(label) + ", \"unique_id\": " + jsonString(uniqueId) +
           ", \"state_topic\": " + jsonString(stateTopic) +
           ", \"qos\": 1, \"availability\": [{\"topic\": " +
           jsonString(topics.bridgeAvailability()) +
           "}, {\"topic\": " + jsonString(topics.availability(module.name)) +
           "}], \"availability_mode\": \"all\", \"device\": {\"identifiers\": [" +
           jsonString(device) + "], \"name\": " + jsonString(module.name) +
           ", \"model\": \"DIO module\", \"manufacturer\": \"Zarvell bridge\", "
           "\"sw_version\": " +
           jsonString(ZARVELL_VERSION) +
           "}, \"origin\": {\"name\": \"zarvell-bridge\", \"sw_version\": " +
           jsonString(ZARVELL_VERSION) + "}";
}

} // namespace

std::vector<Retained> discoveryEntries(const Topics& topics, const DiscoveredModule& module) {
    std::vector<Retained> entries;
    entries.reserve(2 * static_cast<std::size_t>(module.di) +
                    static_cast<std::size_t>(module.dout));
    const std::string base = idOf(topics.prefix()) + "_" + module.name;
    const std::string root(kDiscoveryPrefix);
    const auto entry = [&](const std::string& component, const std::string& id,
                           const std::string& label, const std::string& stateTopic,
                           const std::string& rest) {
        std::string payload = "{";
        payload += commonFields(topics, module, id, label, stateTopic);
        payload += rest;
        payload += "}";
        entries.push_back({root + "/" + component + "/" + id + "/config", std::move(payload)});
    };
    for (int n = 0; n < module.di; ++n) {
        const std::string channel = std::to_string(n);
        std::string id = base;
        id += "_di";
        id += channel;
        std::string sensor = ", \"value_template\": ";
        sensor += jsonString(channelTemplate("DI", n));
        sensor += ", \"payload_on\": \"ON\", \"payload_off\": \"OFF\"";
        entry("binary_sensor", id, "DI " + channel, topics.state(module.name), sensor);
        std::string event = ", \"event_types\": [\"rising\", \"falling\", \"pulse\"], "
                            "\"value_template\": ";
        event += jsonString(edgeTemplate(n));
        std::string label = "DI ";
        label += channel;
        label += " edge";
        entry("event", id + "_edge", label, topics.event(module.name), event);
    }
    for (int n = 0; n < module.dout; ++n) {
        const std::string channel = std::to_string(n);
        std::string output = ", \"command_topic\": ";
        output += jsonString(topics.setDoChannel(module.name, n));
        output += ", \"value_template\": ";
        output += jsonString(channelTemplate("DO", n));
        output += ", \"payload_on\": \"ON\", \"payload_off\": \"OFF\", \"state_on\": \"ON\", "
                  "\"state_off\": \"OFF\"";
        std::string id = base;
        id += "_do";
        id += channel;
        entry("switch", id, "DO " + channel, topics.state(module.name), output);
    }
    return entries;
}

} // namespace zarvell::bridge
