// SPDX-License-Identifier: MIT
#include "ModuleCommands.h"

#include "HexValue.h"
#include "ModuleReading.h"
#include "Payloads.h"

#include "qelsdk/Error.h"

#include <QELSDK.h>

#include <charconv>
#include <cstdio>

namespace zarvellbridge {

namespace {

// A payload in a reason: quoted, cut short, without control characters.
std::string quoted(const std::string& payload) {
    std::string shown;
    for (const char c : payload.substr(0, 40))
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (payload.size() > 40)
        shown += "...";
    return "\"" + shown + "\"";
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::uint32_t maskOf(int total) {
    return total >= 32 ? 0xFFFFFFFFu : (1u << total) - 1u;
}

std::string hex(std::uint32_t value) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string libraryFailure() {
    return failurePayload(qelsdk::lastError().message);
}

} // namespace

std::variant<PlannedCommand, std::string> planCommand(const ModuleSettings& module,
                                                      const CommandRequest& request) {
    const std::string payload = trimmed(request.payload);
    switch (request.kind) {
    case CommandKind::SetDo: {
        if (module.dout == 0)
            return std::string("the module has no DO channels");
        const auto value = zarvellio::parseHexValue(payload);
        if (!value)
            return "not a hex value of at most 32 bits: " + quoted(request.payload);
        return PlannedCommand{WriteAll{*value}};
    }
    case CommandKind::SetDoChannel: {
        int channel = -1;
        const std::string& text = request.channel;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), channel);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || channel < 0 ||
            channel >= module.dout)
            return "no DO channel " + quoted(text) + " (the module has " +
                   std::to_string(module.dout) + " DO channels" +
                   (module.dout > 0 ? ", 0-" + std::to_string(module.dout - 1) : "") + ")";
        if (payload != "ON" && payload != "OFF")
            return "the payload must be ON or OFF, not " + quoted(request.payload);
        return PlannedCommand{WriteChannel{channel, payload == "ON"}};
    }
    case CommandKind::ClearLatches:
        return PlannedCommand{ClearAll{}};
    }
    return std::string("unknown command");
}

CommandOutcome carryOut(qelsdk::Module& line, const ModuleSettings& module,
                        const PlannedCommand& command) {
    const std::int32_t address = MODULE_ADDRESS_FLAG | module.unit;
    const std::uint32_t mask = maskOf(module.dout);
    if (const auto* clear = std::get_if<ClearAll>(&command)) {
        (void)clear;
        if (!line.clearLatches(address))
            return {libraryFailure(), true};
        const auto reading = zarvellio::readModule(line, address, module.di, module.dout);
        if (!reading)
            return {libraryFailure(), true};
        std::vector<std::pair<std::string, std::uint32_t>> latches;
        for (std::size_t i = 2; i < zarvellio::kReadingNames.size(); ++i)
            if (reading->values[i])
                latches.emplace_back(zarvellio::kReadingNames[i], *reading->values[i]);
        return {successPayload(latches), true};
    }
    std::uint32_t value = 0;
    if (const auto* all = std::get_if<WriteAll>(&command)) {
        value = all->value & mask;
    } else {
        const auto& one = std::get<WriteChannel>(command);
        const auto current = line.readDio(address, 0, module.dout);
        if (!current)
            return {libraryFailure(), false};
        const std::uint32_t bit = 1u << one.channel;
        value = one.on ? (current->dout | bit) : (current->dout & ~bit);
    }
    if (!line.writeDo(address, module.dout, value))
        return {libraryFailure(), true};
    const auto readBack = line.readDio(address, 0, module.dout);
    if (!readBack)
        return {libraryFailure(), true};
    if ((readBack->dout & mask) != value)
        return {failurePayload("DO read back as " + hex(readBack->dout) + " after writing " +
                               hex(value)),
                true};
    return {successPayload({{"DO", readBack->dout}}), true};
}

} // namespace zarvellbridge
