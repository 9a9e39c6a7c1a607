// SPDX-License-Identifier: MIT
// The role extension's value as a client's certificate may carry it, any bytes at all: each ends
// in a role or a reason, never in an overrun; a role taken is a valid name that encodes back to
// the very bytes it came from (one spelling, nothing ignored).
#include <mbaps/RoleExtension.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> der(data, size);
    std::string why;
    const auto role = mbaps::parseRoleValue(der, &why);
    if (!role) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    if (!mbaps::validRoleName(*role, nullptr) || role->size() > mbaps::kMaxRoleBytes)
        __builtin_trap();
    std::vector<std::uint8_t> again{0x0C};
    if (role->size() >= 0x80)
        again.push_back(0x81);
    again.push_back(static_cast<std::uint8_t>(role->size()));
    again.insert(again.end(), role->begin(), role->end());
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        __builtin_trap();
    return 0;
}
