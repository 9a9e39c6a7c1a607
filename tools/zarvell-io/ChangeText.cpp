// SPDX-License-Identifier: MIT
#include "ChangeText.h"

#include <cstdio>

namespace zarvellio {

std::string changeText(const char* name, std::uint32_t before, std::uint32_t after) {
    char head[32];
    (void)std::snprintf(head, sizeof head, "%s 0x%x (", name, after);
    std::string text = head;
    const std::uint32_t changed = before ^ after;
    bool first = true;
    for (int channel = 0; channel < 32; ++channel) {
        const std::uint32_t bit = std::uint32_t{1} << channel;
        if ((changed & bit) == 0)
            continue;
        text +=
            (first ? "ch " : ", ch ") + std::to_string(channel) + ((after & bit) ? " on" : " off");
        first = false;
    }
    return text + ")";
}

} // namespace zarvellio
