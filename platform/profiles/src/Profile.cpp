// SPDX-License-Identifier: MIT
#include "profiles/Profile.h"

namespace qelsdk::config {

namespace {

struct BlockNames {
    std::string_view name;
    std::string_view key;
};

constexpr std::array<BlockNames, kBlocks.size()> kBlockNames{{
    {"DI", "di"},
    {"DO", "do"},
    {"DI low latch", "di-low-latch"},
    {"DO low latch", "do-low-latch"},
    {"DI high latch", "di-high-latch"},
    {"DO high latch", "do-high-latch"},
}};

Profile makeBuiltInDefault() {
    Profile profile;
    profile.name = std::string(kDefaultProfileName);
    profile.origin = std::string(kBuiltInOrigin);
    profile.place(Block::Di) = BlockPlace{Table::DiscreteInputs, 0};
    profile.place(Block::Do) = BlockPlace{Table::Coils, 0};
    profile.place(Block::DiLowLatch) = BlockPlace{Table::DiscreteInputs, 64};
    profile.place(Block::DoLowLatch) = BlockPlace{Table::DiscreteInputs, 96};
    profile.place(Block::DiHighLatch) = BlockPlace{Table::DiscreteInputs, 128};
    profile.place(Block::DoHighLatch) = BlockPlace{Table::DiscreteInputs, 160};
    profile.clear = ClearWrite{Table::Coils, 256, 1};
    profile.spanReads = true;
    return profile;
}

} // namespace

std::string_view blockName(Block block) {
    return kBlockNames[static_cast<std::size_t>(block)].name;
}

std::string_view blockKey(Block block) {
    return kBlockNames[static_cast<std::size_t>(block)].key;
}

std::string Profile::missingReason(Block block) const {
    return "the module has no " + std::string(blockName(block)) + " (profile " + name + ")";
}

std::string Profile::missingClearReason() const {
    return "the module has no latch clear (profile " + name + ")";
}

const Profile& builtInDefaultProfile() {
    static const Profile profile = makeBuiltInDefault();
    return profile;
}

} // namespace qelsdk::config
