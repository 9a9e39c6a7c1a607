// SPDX-License-Identifier: MIT
// The simulator's answer to whatever a client sends: the first byte picks the module's channel
// counts and input mode, the second its profile (the built-in map or one of the shipped ones),
// the rest is a run of requests, each led by its length, answered in turn against one module state
// so that writes and latches carry from one request to the next.
#include "ModuleState.h"
#include "RequestHandler.h"

#include <profiles/Profile.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

std::vector<qelsdk::config::Profile> loadProfiles() {
    std::vector<qelsdk::config::Profile> profiles{qelsdk::config::builtInDefaultProfile()};
    for (const char* name : {"packed-registers", "coil-latches", "no-latches"}) {
        const auto profile = qelsdk::config::readProfileFile(std::string(ZARVELL_PROFILES_DIR) +
                                                             "/" + name + ".toml");
        if (profile)
            profiles.push_back(*profile);
    }
    return profiles;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<qelsdk::config::Profile> profiles = loadProfiles();
    if (size < 2)
        return 0;
    const int diChannels = data[0] % 33;
    const int doChannels = (data[0] >> 3) % 33;
    const auto mode =
        (data[0] & 0x80) != 0 ? zarvell::sim::InputMode::Fixed : zarvell::sim::InputMode::Loopback;
    zarvell::sim::ModuleState state(diChannels, doChannels, mode, 0x5A5A5A5Au);
    const qelsdk::config::Profile& profile = profiles[data[1] % profiles.size()];
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    while (!rest.empty()) {
        const std::size_t length = rest[0] < rest.size() ? rest[0] : rest.size() - 1;
        (void)zarvell::sim::answerRequest(state, profile, rest.subspan(1, length));
        rest = rest.subspan(1 + length);
    }
    return 0;
}
