// SPDX-License-Identifier: MIT
// Building RTU frames for scripted replies: the bytes given plus their CRC.
#ifndef QELSDK_TESTS_MODBUS_FRAME_H
#define QELSDK_TESTS_MODBUS_FRAME_H

#include <cstdint>
#include <vector>

namespace qelsdk::test {

using Bytes = std::vector<std::uint8_t>;

// Computes the Modbus CRC bit by bit, low bit first, and appends it to make a complete RTU frame.
inline std::uint16_t crc16(const Bytes& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

inline Bytes withCrc(Bytes bytes) {
    const std::uint16_t crc = crc16(bytes);
    // Low byte first, as RTU sends it: the single byte 0xFF has CRC 0x00FF, so the frame becomes
    // FF FF 00.
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

} // namespace qelsdk::test

#endif
