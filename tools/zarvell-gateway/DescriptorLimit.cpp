// SPDX-License-Identifier: MIT
#include "DescriptorLimit.h"

#include "Server.h"

#include <sys/resource.h>

namespace zarvell::gateway {

std::optional<std::string> fitDescriptorLimit(int maxClients) {
    const rlim_t needed =
        static_cast<rlim_t>(maxClients) + kMaxScrapers + kDescriptorsBesidesClients;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur >= needed)
        return std::nullopt;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed) {
        const rlimit raised{needed, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return std::nullopt;
    }
    const rlim_t most = limit.rlim_max == RLIM_INFINITY ? limit.rlim_cur : limit.rlim_max;
    const long long fits = static_cast<long long>(most) - kMaxScrapers - kDescriptorsBesidesClients;
    return "--max-clients " + std::to_string(maxClients) + " needs " + std::to_string(needed) +
           " file descriptors, and the limit is " + std::to_string(most) +
           " (ulimit -n, or LimitNOFILE= in the unit): raise the limit, or take --max-clients " +
           std::to_string(fits > 0 ? fits : 0) + " or fewer";
}

} // namespace zarvell::gateway
