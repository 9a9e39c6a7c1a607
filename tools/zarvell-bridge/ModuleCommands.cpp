// SPDX-License-Identifier: MIT
#include "ModuleCommands.h"

#include <modulevalues/ModuleReading.h>
#include "Payloads.h"

#include "qelsdk/Error.h"
#include "profiles/BlockReads.h"

#include <QELSDK.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

namespace zarvell::bridge {

namespace {

std::string quoted(const std::string& payload) {
    return "\"" + shownText(payload) + "\"";
}

std::string hex(std::uint32_t value) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The network's door is narrower than the panel's scanner: one spelling of a DO value, 1 to 8
// hex digits after an optional 0x, so that what a broker rule or a log shows is what is written.
std::optional<std::uint32_t> strictHex(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    std::uint32_t value = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// A channel level as the bridge itself writes it: decimal, no sign, no leading zero, so that
// do/00/set is not a second name of do/0/set that a broker rule on the one would not cover.
std::optional<int> canonicalChannel(std::string_view text) {
    if (text.empty() || text.size() > 2 || (text.size() > 1 && text.front() == '0') ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int channel = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), channel);
    return channel;
}

std::string libraryReason() {
    return qelsdk::lastError().message;
}

} // namespace

std::variant<PlannedCommand, std::string> planCommand(const ModuleSettings& module,
                                                      const CommandRequest& request) {
    const std::string& payload = request.payload;
    switch (request.kind) {
    case CommandKind::SetDo: {
        if (module.dout == 0)
            return std::string("the module has no DO channels");
        const auto value = strictHex(payload);
        if (!value)
            return "not a hex value of 1-8 digits, optionally after 0x: " + quoted(payload);
        if ((*value & ~qelsdk::config::channelMask(module.dout)) != 0)
            return hex(*value) + " has bits above the module's " + std::to_string(module.dout) +
                   " DO channels (at most " + hex(qelsdk::config::channelMask(module.dout)) + ")";
        return PlannedCommand{WriteEveryDo{*value}};
    }
    case CommandKind::SetDoChannel: {
        const auto channel = canonicalChannel(request.channel);
        if (!channel || *channel >= module.dout)
            return "no DO channel " + quoted(request.channel) + " (the module has " +
                   std::to_string(module.dout) + " DO channels" +
                   (module.dout > 0 ? ", 0-" + std::to_string(module.dout - 1) : "") + ")";
        if (payload != "ON" && payload != "OFF")
            return "the payload must be ON or OFF, not " + quoted(payload);
        return PlannedCommand{WriteChannel{*channel, payload == "ON"}};
    }
    case CommandKind::ClearLatches:
        return PlannedCommand{ClearAll{}};
    }
    return std::string("unknown command");
}

CommandOutcome carryOut(qelsdk::Module& line, const ModuleSettings& module,
                        const PlannedCommand& command) {
    const std::int32_t address = MODULE_ADDRESS_FLAG | module.unit;
    const std::uint32_t mask = qelsdk::config::channelMask(module.dout);
    if (std::holds_alternative<ClearAll>(command)) {
        if (!line.clearLatches(address))
            return {failurePayload("the clear failed: " + libraryReason()), true};
        // The clear is done whatever the read-back says; a failed read-back leaves the latches
        // unknown, not the clear undone.
        const auto reading = modulevalues::readModule(line, address, module.di, module.dout);
        std::vector<AnswerField> latches;
        for (std::size_t i = 2; i < modulevalues::kReadingNames.size(); ++i) {
            if (!reading)
                latches.push_back({modulevalues::kReadingNames[i], std::nullopt});
            else if (reading->values[i])
                latches.push_back({modulevalues::kReadingNames[i], *reading->values[i]});
        }
        if (!reading)
            return {answerPayload(true, latches,
                                  "the latches were cleared; reading them back failed: " +
                                      libraryReason()),
                    true};
        return {answerPayload(true, latches), true};
    }
    std::uint32_t value = 0;
    if (const auto* all = std::get_if<WriteEveryDo>(&command)) {
        value = all->value & mask;
    } else {
        const auto& one = std::get<WriteChannel>(command);
        const auto current = line.readDio(address, 0, module.dout);
        if (!current)
            return {failurePayload("nothing written: reading DO to set one channel failed: " +
                                   libraryReason()),
                    false};
        const std::uint32_t bit = 1u << one.channel;
        value = one.on ? (current->dout | bit) : (current->dout & ~bit);
    }
    if (!line.writeDo(address, module.dout, value))
        return {failurePayload("the write of " + hex(value) + " failed: " + libraryReason()), true};
    const auto readBack = line.readDio(address, 0, module.dout);
    if (!readBack)
        return {answerPayload(true, {{"written", value}, {"DO", std::nullopt}},
                              "written; reading DO back failed: " + libraryReason()),
                true};
    if ((readBack->dout & mask) != value)
        return {answerPayload(false, {{"written", value}, {"DO", readBack->dout}},
                              "DO read back as " + hex(readBack->dout) + " after writing " +
                                  hex(value)),
                true};
    return {answerPayload(true, {{"DO", readBack->dout}}), true};
}

} // namespace zarvell::bridge
