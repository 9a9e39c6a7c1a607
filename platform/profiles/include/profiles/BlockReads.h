// SPDX-License-Identifier: MIT
// How a profile's blocks are read: the request for one block or for two blocks of one table at
// once, and the channels taken out of what the reply carried.
#ifndef QELSDK_CONFIG_BLOCK_READS_H
#define QELSDK_CONFIG_BLOCK_READS_H

#include "profiles/Profile.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qelsdk::config {

// One read request: function readFunction(table), count addresses (bits or registers) from start.
struct ReadRequest {
    Table table;
    std::uint16_t start;
    std::uint16_t count;
    bool operator==(const ReadRequest&) const = default;
};

// The addresses that hold `channels` channels of a block (channels 1-32).
ReadRequest blockRead(const BlockPlace& place, int channels);

// One request that covers two blocks, and where each begins in its reply (in addresses).
struct SpanningRead {
    ReadRequest request;
    int firstOffset;
    int secondOffset;
    bool operator==(const SpanningRead&) const = default;
};

// The spanning read of two blocks, or nullopt when it cannot be one request (different tables, or
// more than a request may carry) or when the addresses between them would cost more on the wire
// than the second request saves.
std::optional<SpanningRead> spanningRead(const BlockPlace& first, int firstChannels,
                                         const BlockPlace& second, int secondChannels);

// The channels of a block from the registers of a reply. offset is where the block begins in the
// reply; the value is masked to channels.
std::uint32_t channelsFromRegisters(std::span<const std::uint16_t> registers, int offset,
                                    int channels);

// A mask of the lowest `channels` bits (0-kMaxChannels).
constexpr std::uint32_t channelMask(int channels) {
    return channels >= kMaxChannels ? 0xFFFFFFFFu : ((1u << channels) - 1u);
}

} // namespace qelsdk::config

#endif
