// SPDX-License-Identifier: MIT
// The four tables of the Modbus data model and where a block's channels lie in them. In a bit
// table channel n is the bit at start + n; in a register table 16 channels share a register, the
// lowest channel in bit 0, so channel n is bit n % 16 of register start + n / 16.
#ifndef QELSDK_CONFIG_TABLE_H
#define QELSDK_CONFIG_TABLE_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace qelsdk::config {

inline constexpr int kMaxChannels = 32;
inline constexpr int kChannelsPerRegister = 16;
inline constexpr int kLastAddress = 65535;

enum class Table { Coils, DiscreteInputs, InputRegisters, HoldingRegisters };

// As written in a profile: "coils", "discrete-inputs", "input-registers", "holding-registers".
std::string_view tableName(Table table);
std::optional<Table> tableNamed(std::string_view name);

constexpr bool isBitTable(Table table) {
    return table == Table::Coils || table == Table::DiscreteInputs;
}

// Only coils and holding registers can be written by a master.
constexpr bool isWritable(Table table) {
    return table == Table::Coils || table == Table::HoldingRegisters;
}

// The function code that reads the table: 01, 02, 04 or 03.
std::uint8_t readFunction(Table table);

// How many addresses `channels` channels occupy from a block's start.
constexpr int addressCount(Table table, int channels) {
    if (isBitTable(table))
        return channels;
    return (channels + kChannelsPerRegister - 1) / kChannelsPerRegister;
}

struct ChannelPlace {
    int address; // may pass 65535 for a start near the end; profiles are checked against that
    int bit;     // within the register; 0 in a bit table
    bool operator==(const ChannelPlace&) const = default;
};

constexpr ChannelPlace channelPlace(Table table, int start, int channel) {
    if (isBitTable(table))
        return {start + channel, 0};
    return {start + channel / kChannelsPerRegister, channel % kChannelsPerRegister};
}

// A register block holds its channels lowest first: channels 0-15 in its first register, 16-31
// in the next.
constexpr std::uint16_t registerOfValue(std::uint32_t value, int index) {
    return static_cast<std::uint16_t>(value >> (kChannelsPerRegister * index));
}

constexpr std::uint32_t valueOfRegisters(std::uint16_t first, std::uint16_t second) {
    return static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(second) << 16);
}

} // namespace qelsdk::config

#endif
