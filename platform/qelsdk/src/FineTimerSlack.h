// SPDX-License-Identifier: MIT
// A timed wait of a thread ends up to its timer slack after its moment (50 us by default), and a
// frame gap waited out that late costs every exchange as much. Within this scope the calling
// thread's slack is the least the kernel allows; it is put back when the scope ends.
#ifndef QELSDK_FINE_TIMER_SLACK_H
#define QELSDK_FINE_TIMER_SLACK_H

#include <sys/prctl.h>

namespace qelsdk::detail {

class FineTimerSlack {
public:
    FineTimerSlack() : saved_(prctl(PR_GET_TIMERSLACK)) {
        if (saved_ > 1)
            (void)prctl(PR_SET_TIMERSLACK, 1UL);
    }
    ~FineTimerSlack() {
        if (saved_ > 1)
            (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_));
    }
    FineTimerSlack(const FineTimerSlack&) = delete;
    FineTimerSlack& operator=(const FineTimerSlack&) = delete;

private:
    int saved_;
};

} // namespace qelsdk::detail

#endif
