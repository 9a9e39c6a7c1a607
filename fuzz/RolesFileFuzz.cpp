// SPDX-License-Identifier: MIT
// The gateway's roles file, given any text a file may hold: each ends in a policy or a message,
// never in a crash; the message, escaped as it is written, holds no control character, and a
// policy taken names only valid roles and its default among them.
#include "RolesFile.h"

#include <mbaps/RoleExtension.h>
#include <profiles/TerminalText.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto policy = zarvell::gateway::parseRolesFile(text, "/etc/zarvell/roles.toml");
    if (!policy) {
        for (const char c : qelsdk::terminalText(policy.error()))
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                __builtin_trap();
        return 0;
    }
    for (const auto& [role, rights] : policy->roles)
        if (!mbaps::validRoleName(role, nullptr) || rights.functions.empty())
            __builtin_trap();
    if (policy->defaultRole && !policy->roles.contains(*policy->defaultRole))
        __builtin_trap();
    return 0;
}
