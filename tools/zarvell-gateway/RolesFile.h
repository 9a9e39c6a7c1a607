// SPDX-License-Identifier: MIT
// The roles file (--roles, TOML): what each role may do.
//
//   default-role = "viewer"        # optional: for certificates without a role
//   [roles.viewer]
//   functions = [1, 2, 3, 4]       # or "read" (1-4) and "write" (5, 6, 15, 16)
//   [roles.operator]
//   functions = ["read", "write"]
//   units = [1, 2]                 # optional: only these units (0 for broadcasts)
//
// Every key checked; a mistake is refused with the file's name, line and column.
#ifndef ZARVELL_GATEWAY_ROLES_FILE_H
#define ZARVELL_GATEWAY_ROLES_FILE_H

#include "RolePolicy.h"

#include <profiles/Result.h>

#include <string>
#include <string_view>

namespace zarvell::gateway {

qelsdk::config::Result<RolePolicy> parseRolesFile(std::string_view text, std::string_view origin);
qelsdk::config::Result<RolePolicy> readRolesFile(const std::string& path);

} // namespace zarvell::gateway

#endif
