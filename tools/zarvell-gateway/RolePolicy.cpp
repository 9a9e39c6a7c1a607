// SPDX-License-Identifier: MIT
#include "RolePolicy.h"

namespace zarvell::gateway {

RolePolicy RolePolicy::everything() {
    RolePolicy policy;
    policy.open_ = true;
    return policy;
}

std::optional<std::string> RolePolicy::roleFor(const std::optional<std::string>& carried) const {
    if (carried)
        return carried;
    if (open_)
        return std::string("none");
    return defaultRole;
}

bool RolePolicy::allows(const std::string& role, std::uint8_t function, int unit) const {
    if (open_)
        return true;
    const auto it = roles.find(role);
    if (it == roles.end() || !it->second.functions.contains(function))
        return false;
    return !it->second.units || it->second.units->contains(unit);
}

} // namespace zarvell::gateway
