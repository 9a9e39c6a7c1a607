// SPDX-License-Identifier: MIT
// The CRC that closes every Modbus RTU frame: polynomial 0xA001 (reflected 0x8005), start 0xFFFF,
// sent low byte first.
#ifndef PROTOCOL_CRC16_H
#define PROTOCOL_CRC16_H

#include <cstdint>
#include <span>
#include <vector>

namespace protocol {

constexpr std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ b);
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = (crc & 1u) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (lsb)
                crc = static_cast<std::uint16_t>(crc ^ 0xA001u);
        }
    }
    return crc;
}

// True when the last two bytes of frame are the CRC of the rest (and there is a rest).
constexpr bool crcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3)
        return false;
    const std::size_t body = frame.size() - 2;
    const auto sent = static_cast<std::uint16_t>(frame[body] | (frame[body + 1] << 8));
    return crc16(frame.first(body)) == sent;
}

inline void appendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

} // namespace protocol

#endif
