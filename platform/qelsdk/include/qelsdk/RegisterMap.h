// SPDX-License-Identifier: MIT
// The built-in default profile's addresses as constants, for tests that ask a module by address.
// The library and the simulator work from qelsdk/config/Profile.h. Addresses are 0-based PDU
// addresses; channel n of a block lives at address channel0 + n.
#ifndef QELSDK_REGISTER_MAP_H
#define QELSDK_REGISTER_MAP_H

#include <array>
#include <cstdint>

namespace qelsdk::map {

enum class Table { DiscreteInputs, Coils };

enum class Block { DiValue, DoValue, DiLowLatch, DoLowLatch, DiHighLatch, DoHighLatch };

struct BlockInfo {
    Block block;
    const char* name;
    Table table;
    std::uint16_t channel0;
};

inline constexpr int kMaxChannels = 32;

inline constexpr std::array<BlockInfo, 6> kBlocks{{
    {Block::DiValue, "DI value", Table::DiscreteInputs, 0},
    {Block::DoValue, "DO value", Table::Coils, 0},
    {Block::DiLowLatch, "DI low latch", Table::DiscreteInputs, 64},
    {Block::DoLowLatch, "DO low latch", Table::DiscreteInputs, 96},
    {Block::DiHighLatch, "DI high latch", Table::DiscreteInputs, 128},
    {Block::DoHighLatch, "DO high latch", Table::DiscreteInputs, 160},
}};

// Writing ON (0xFF00) to this coil with function 05 clears all four latch blocks.
inline constexpr std::uint16_t kClearLatchesCoil = 256;

constexpr const BlockInfo& info(Block b) {
    return kBlocks[static_cast<std::size_t>(b)];
}

} // namespace qelsdk::map

#endif
