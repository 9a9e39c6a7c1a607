// SPDX-License-Identifier: MIT
#include "ChangeText.h"

#include "profiles/Table.h"

#include <cstdio>
#include <string_view>

namespace zarvell::io {

namespace {

struct BitWords {
    const char* set;
    const char* cleared;
};

// A latch bit is set when its channel went low (or high) and stays so until cleared.
BitWords wordsFor(std::string_view name) {
    if (name.ends_with("_LOW"))
        return {" latched low", " cleared"};
    if (name.ends_with("_HIGH"))
        return {" latched high", " cleared"};
    return {" on", " off"};
}

} // namespace

std::string changeText(const char* name, std::uint32_t before, std::uint32_t after) {
    const BitWords words = wordsFor(name);
    char head[32];
    (void)std::snprintf(head, sizeof head, "%s 0x%x (", name, after);
    std::string text = head;
    const std::uint32_t changed = before ^ after;
    bool first = true;
    for (int channel = 0; channel < qelsdk::config::kMaxChannels; ++channel) {
        const std::uint32_t bit = std::uint32_t{1} << channel;
        if ((changed & bit) == 0)
            continue;
        text += (first ? "ch " : ", ch ") + std::to_string(channel) +
                ((after & bit) ? words.set : words.cleared);
        first = false;
    }
    return text + ")";
}

} // namespace zarvell::io
