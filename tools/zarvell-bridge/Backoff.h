// SPDX-License-Identifier: MIT
// A wait that starts short and doubles up to a ceiling, back to the start after a success.
#ifndef ZARVELL_BRIDGE_BACKOFF_H
#define ZARVELL_BRIDGE_BACKOFF_H

#include <algorithm>
#include <chrono>

namespace zarvellbridge {

class Backoff {
public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds ceiling)
        : first_(first), ceiling_(ceiling), next_(first) {}

    // The wait to use now; the one after it is twice as long.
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

} // namespace zarvellbridge

#endif
