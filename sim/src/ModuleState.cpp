// SPDX-License-Identifier: MIT
#include "ModuleState.h"

#include <profiles/BlockReads.h>

namespace zarvell::sim {

using qelsdk::config::Block;

std::uint32_t channelMask(int channels) {
    return channels <= 0 ? 0 : qelsdk::config::channelMask(channels);
}

void ModuleState::Channels::change(std::uint32_t next) {
    high |= ~value & next;
    low |= value & ~next;
    value = next;
}

ModuleState::ModuleState(int diChannels, int doChannels, InputMode mode, std::uint32_t fixedInputs)
    : diChannels_(diChannels), doChannels_(doChannels), mode_(mode) {
    // The state it starts in is not an edge.
    if (mode_ == InputMode::Fixed) {
        di_.value = fixedInputs & channelMask(diChannels_);
    }
}

int ModuleState::channels(Block block) const {
    switch (block) {
    case Block::Di:
    case Block::DiLowLatch:
    case Block::DiHighLatch:
        return diChannels_;
    default:
        return doChannels_;
    }
}

std::uint32_t ModuleState::value(Block block) const {
    switch (block) {
    case Block::Di:
        return di_.value;
    case Block::Do:
        return do_.value;
    case Block::DiLowLatch:
        return di_.low;
    case Block::DoLowLatch:
        return do_.low;
    case Block::DiHighLatch:
        return di_.high;
    case Block::DoHighLatch:
        return do_.high;
    }
    return 0;
}

void ModuleState::writeOutputs(std::uint32_t bits) {
    do_.change(bits & channelMask(doChannels_));
    if (mode_ == InputMode::Loopback) {
        di_.change((do_.value | driven_) & channelMask(diChannels_));
    }
}

void ModuleState::setInputs(std::uint32_t bits) {
    bits &= channelMask(diChannels_);
    if (mode_ == InputMode::Fixed) {
        di_.change(bits);
    } else {
        driven_ = bits;
        di_.change(do_.value | driven_);
    }
}

void ModuleState::clearLatches() {
    di_.low = di_.high = 0;
    do_.low = do_.high = 0;
}

} // namespace zarvell::sim
