// SPDX-License-Identifier: MIT
// The wait before trying again, as the daemons use it for a module, a unit or a broker that does
// not answer: it starts short and doubles up to a ceiling, and a success starts it afresh.
#ifndef ZARVELL_SERVICE_BACKOFF_H
#define ZARVELL_SERVICE_BACKOFF_H

#include <algorithm>
#include <chrono>

namespace service {

class Backoff {
public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds ceiling)
        : first_(first), ceiling_(ceiling), next_(first) {}

    // The wait to use now; the one after it is twice as long, up to the ceiling.
    std::chrono::milliseconds take() {
        const auto wait = next_;
        next_ = std::min(next_ * 2, ceiling_);
        return wait;
    }
    void reset() { next_ = first_; }

private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds ceiling_;
    std::chrono::milliseconds next_;
};

} // namespace service

#endif
