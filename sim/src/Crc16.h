// The CRC that closes every Modbus RTU frame (polynomial 0xA001 reflected, start 0xFFFF), sent low
// byte first.
#ifndef DIOSIM_CRC16_H
#define DIOSIM_CRC16_H

#include <cstdint>
#include <span>
#include <vector>

namespace diosim {

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);

// Appends the CRC of what frame holds so far.
void appendCrc(std::vector<std::uint8_t>& frame);

} // namespace diosim

#endif
