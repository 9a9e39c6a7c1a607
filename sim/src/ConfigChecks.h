// SPDX-License-Identifier: MIT
// What a simulator configuration must hold before anything is opened, and the facts the serving
// code reads off it.
#ifndef DIOSIM_CONFIG_CHECKS_H
#define DIOSIM_CONFIG_CHECKS_H

#include <optional>
#include <string>
#include <vector>

#include <diosim/Simulator.h>

#include <protocol/LineSettings.h>

namespace zarvell::sim {

// Why the configuration cannot be served, or nothing when it can.
std::optional<std::string> configProblem(const Config& c);

// The unit ids on the line, the first one first.
std::vector<int> unitsOf(const Config& c);

// A channel count as the module holds it: 0 to the most a block has.
int clampChannels(int n);

protocol::LineSettings lineOf(const Config& c);

} // namespace zarvell::sim

#endif
