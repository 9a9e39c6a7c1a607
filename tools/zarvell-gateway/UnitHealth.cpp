// SPDX-License-Identifier: MIT
#include "UnitHealth.h"

namespace zarvell::gateway {

UnitHealth::Admit UnitHealth::admit(int unit, Clock::time_point now) {
    const auto it = units_.find(unit);
    if (it == units_.end() || !it->second.absent)
        return Admit::Pass;
    return now >= it->second.until ? Admit::Probe : Admit::Absent;
}

bool UnitHealth::replied(int unit) {
    const auto it = units_.find(unit);
    if (it == units_.end())
        return false;
    const bool wasAbsent = it->second.absent;
    units_.erase(it);
    return wasAbsent;
}

bool UnitHealth::missed(int unit, Clock::time_point now) {
    State& state = units_.try_emplace(unit, policy_).first->second;
    if (state.absent) {
        // A probe that went unanswered: wait longer before the next.
        state.until = now + state.backoff.take();
        return false;
    }
    if (++state.misses < policy_.missesToAbsent)
        return false;
    state.absent = true;
    state.until = now + state.backoff.take();
    return true;
}

bool UnitHealth::absent(int unit) const {
    const auto it = units_.find(unit);
    return it != units_.end() && it->second.absent;
}

} // namespace zarvell::gateway
