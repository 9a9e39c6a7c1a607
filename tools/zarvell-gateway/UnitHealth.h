// SPDX-License-Identifier: MIT
// Which units on the line answer. After a run of misses a unit is absent: its requests are
// answered at once for a back-off period, which doubles up to a ceiling while it stays silent;
// then one request goes through as a probe, and the first reply makes it present again. So a dead
// unit costs the line at most one exchange per back-off period.
#ifndef ZARVELL_GATEWAY_UNIT_HEALTH_H
#define ZARVELL_GATEWAY_UNIT_HEALTH_H

#include <chrono>
#include <map>

#include <service/Backoff.h>

namespace zarvell::gateway {

struct HealthPolicy {
    int missesToAbsent = 3;
    std::chrono::milliseconds backoff{5000};
    std::chrono::milliseconds backoffMax{60000};
};

class UnitHealth {
public:
    using Clock = std::chrono::steady_clock;
    enum class Admit { Pass, Probe, Absent };

    explicit UnitHealth(HealthPolicy policy) : policy_(policy) {}

    Admit admit(int unit, Clock::time_point now);
    // True when the unit was absent and is back.
    bool replied(int unit);
    // True when this miss made the unit absent. Only a request the unit should have answered
    // counts as a miss: a malformed one, or one of a function it may not know, does not.
    bool missed(int unit, Clock::time_point now);
    bool absent(int unit) const;
    // Every unit afresh, as after the line was opened again.
    void reset() { units_.clear(); }

private:
    struct State {
        explicit State(const HealthPolicy& policy) : backoff(policy.backoff, policy.backoffMax) {}
        int misses = 0;
        bool absent = false;
        service::Backoff backoff;
        Clock::time_point until{};
    };

    HealthPolicy policy_;
    std::map<int, State> units_;
};

} // namespace zarvell::gateway

#endif
