// SPDX-License-Identifier: MIT
#include "ConfigChecks.h"

#include <algorithm>

#include <diosim/ListenAddress.h>

#include <protocol/BaudRates.h>
#include <protocol/FunctionCodes.h>
#include <protocol/LineSettings.h>
#include <profiles/Profile.h>

namespace zarvell::sim {

int clampChannels(int n) {
    return std::clamp(n, 0, qelsdk::config::kMaxChannels);
}

protocol::LineSettings lineOf(const Config& c) {
    return {c.baud, c.parity, c.dataBits, c.stopBits};
}

std::vector<int> unitsOf(const Config& c) {
    std::vector<int> units{c.unit};
    units.insert(units.end(), c.moreUnits.begin(), c.moreUnits.end());
    return units;
}

std::optional<std::string> configProblem(const Config& c) {
    for (const int unit : unitsOf(c)) {
        if (unit < protocol::kMinUnit || unit > protocol::kMaxUnit) {
            return "unit must be " + std::to_string(protocol::kMinUnit) + "-" +
                   std::to_string(protocol::kMaxUnit);
        }
    }
    if (!protocol::isStandardBaud(c.baud)) {
        return "unsupported baud rate " + std::to_string(c.baud);
    }
    if (!protocol::validParity(c.parity)) {
        return "parity must be N, E or O";
    }
    if (c.dataBits != protocol::kDataBits) {
        return "data bits must be 8";
    }
    if (!protocol::validStopBits(c.stopBits)) {
        return "stop bits must be 1 or 2";
    }
    if (!c.listen.empty()) {
        std::string why;
        if (!parseListenAddress(c.listen, &why)) {
            return "listen " + why;
        }
        if (!c.linkPath.empty() || c.echo) {
            return "a link and the echo are for the pseudo-terminal, not for listening on TCP";
        }
    }
    if (c.diChannels != clampChannels(c.diChannels) ||
        c.doChannels != clampChannels(c.doChannels)) {
        return "channel counts must be 0-" + std::to_string(qelsdk::config::kMaxChannels);
    }
    return std::nullopt;
}

} // namespace zarvell::sim
