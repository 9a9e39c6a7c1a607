// SPDX-License-Identifier: MIT
// What a DIO module holds: its DI and DO values and the four edge latches. Not locked: the
// simulator guards it.
#ifndef DIOSIM_MODULE_STATE_H
#define DIOSIM_MODULE_STATE_H

#include <cstdint>

#include <diosim/Simulator.h>
#include <profiles/Profile.h>

namespace zarvell::sim {

std::uint32_t channelMask(int channels);

class ModuleState {
public:
    ModuleState(int diChannels, int doChannels, InputMode mode, std::uint32_t fixedInputs);

    int channels(qelsdk::config::Block block) const;
    std::uint32_t value(qelsdk::config::Block block) const;

    void writeOutputs(std::uint32_t bits); // in loopback the inputs follow
    // Fixed: the inputs become bits. Loopback: bits are driven by hand on top of the outputs
    // wired to the inputs, so an input reads 1 when its output or its bit is 1; 0 releases them.
    void setInputs(std::uint32_t bits);
    void clearLatches();

    InputMode mode() const { return mode_; }

private:
    struct Channels {
        std::uint32_t value = 0;
        std::uint32_t low = 0;  // went 1 -> 0 since the last clear
        std::uint32_t high = 0; // went 0 -> 1 since the last clear
        void change(std::uint32_t next);
    };

    int diChannels_;
    int doChannels_;
    InputMode mode_;
    std::uint32_t driven_ = 0; // loopback: inputs held at 1 by hand
    Channels di_;
    Channels do_;
};

} // namespace zarvell::sim

#endif
