// SPDX-License-Identifier: MIT
#include "profiles/BlockReads.h"

#include <protocol/FunctionCodes.h>
#include <protocol/PduLength.h>

#include <algorithm>

namespace qelsdk::config {

namespace {

// Two requests instead of one cost a request frame (8 bytes), a reply's unit, function, byte
// count and CRC (5), two frame gaps (7 character times) and the module's thinking; a span pays
// off while the addresses between the blocks add fewer bytes than that to the reply.
constexpr int kSpanWorthBytes = 20;

int replyBytes(Table table, int count) {
    return static_cast<int>(
        protocol::readDataBytes(isBitTable(table), static_cast<std::size_t>(count)));
}

int maxPerRequest(Table table) {
    return isBitTable(table) ? protocol::kMaxReadBits : protocol::kMaxReadRegisters;
}

} // namespace

ReadRequest blockRead(const BlockPlace& place, int channels) {
    return {place.table, place.start,
            static_cast<std::uint16_t>(addressCount(place.table, channels))};
}

std::optional<SpanningRead> spanningRead(const BlockPlace& first, int firstChannels,
                                         const BlockPlace& second, int secondChannels) {
    if (first.table != second.table)
        return std::nullopt;
    const Table table = first.table;
    const ReadRequest a = blockRead(first, firstChannels);
    const ReadRequest b = blockRead(second, secondChannels);
    const int start = std::min(a.start, b.start);
    const int end = std::max(a.start + a.count, b.start + b.count);
    const int count = end - start;
    if (count > maxPerRequest(table))
        return std::nullopt;
    const int extra =
        replyBytes(table, count) - replyBytes(table, a.count) - replyBytes(table, b.count);
    if (extra > kSpanWorthBytes)
        return std::nullopt;
    return SpanningRead{
        {table, static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count)},
        a.start - start,
        b.start - start};
}

std::uint32_t channelsFromRegisters(std::span<const std::uint16_t> registers, int offset,
                                    int channels) {
    const auto word = [&](int index) -> std::uint16_t {
        const long long at = static_cast<long long>(offset) + index;
        return at >= 0 && static_cast<std::size_t>(at) < registers.size()
                   ? registers[static_cast<std::size_t>(at)]
                   : std::uint16_t{0};
    };
    const std::uint16_t second = channels > kChannelsPerRegister ? word(1) : std::uint16_t{0};
    return valueOfRegisters(word(0), second) & channelMask(channels);
}

} // namespace qelsdk::config
