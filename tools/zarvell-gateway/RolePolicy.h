// SPDX-License-Identifier: MIT
// What each role may ask of the line: function codes and, when the roles file names them, units.
// A secure client's role is its certificate's; one without a role takes the default role, or is
// refused when there is none.
#ifndef ZARVELL_GATEWAY_ROLE_POLICY_H
#define ZARVELL_GATEWAY_ROLE_POLICY_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zarvell::gateway {

struct RoleRights {
    std::set<std::uint8_t> functions;
    std::optional<std::set<int>> units; // nullopt: every unit
};

class RolePolicy {
public:
    std::optional<std::string> defaultRole;
    std::map<std::string, RoleRights> roles;

    // A policy that lets every trusted certificate make every request (no --roles).
    static RolePolicy everything();

    // The role a certificate gets from its own (nullopt: it carries none); nullopt: refused.
    std::optional<std::string> roleFor(const std::optional<std::string>& carried) const;
    // A role the file does not know may do nothing. Broadcasts (unit 0) need unit 0 named.
    bool allows(const std::string& role, std::uint8_t function, int unit) const;

private:
    bool open_ = false;
};

} // namespace zarvell::gateway

#endif
