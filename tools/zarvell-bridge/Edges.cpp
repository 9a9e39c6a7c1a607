// SPDX-License-Identifier: MIT
#include "Edges.h"

namespace zarvell::bridge {

namespace {

// Indices into ModuleReading::values, in the order of modulevalues::kReadingNames.
constexpr std::size_t kValue[] = {0, 1};
constexpr std::size_t kLowLatch[] = {2, 3};
constexpr std::size_t kHighLatch[] = {4, 5};

} // namespace

bool stateChanged(const modulevalues::ModuleReading& before,
                  const modulevalues::ModuleReading& after, bool latchesCaptured) {
    if (!latchesCaptured)
        return before != after;
    for (const std::size_t value : kValue)
        if (before.values[value] != after.values[value])
            return true;
    return false;
}

std::vector<Edge> edgesBetween(const modulevalues::ModuleReading& before,
                               const modulevalues::ModuleReading& after, int totalDi, int totalDo,
                               bool latchesCaptured) {
    std::vector<Edge> edges;
    for (std::size_t b = 0; b < 2; ++b) {
        const auto& was = before.values[kValue[b]];
        const auto& now = after.values[kValue[b]];
        if (!was || !now)
            continue;
        const auto& low = after.values[kLowLatch[b]];
        const auto& high = after.values[kHighLatch[b]];
        const std::uint32_t bothLatched = latchesCaptured && low && high ? (*low & *high) : 0u;
        const auto block = b == 0 ? EdgeBlock::Di : EdgeBlock::Do;
        const int total = b == 0 ? totalDi : totalDo;
        for (int channel = 0; channel < total; ++channel) {
            const std::uint32_t bit = 1u << channel;
            const bool on = (*now & bit) != 0;
            if (((*was ^ *now) & bit) != 0) {
                edges.push_back({block, channel, on, false});
            } else if ((bothLatched & bit) != 0) {
                // Off at both polls: it went on and off again; on at both: off and on.
                edges.push_back({block, channel, !on, true});
                edges.push_back({block, channel, on, true});
            }
        }
    }
    return edges;
}

} // namespace zarvell::bridge
