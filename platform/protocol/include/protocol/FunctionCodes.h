// SPDX-License-Identifier: MIT
// The Modbus function codes this system speaks, and the exception codes a module may answer.
#ifndef PROTOCOL_FUNCTION_CODES_H
#define PROTOCOL_FUNCTION_CODES_H

#include <cstdint>

namespace protocol {

namespace function {
inline constexpr std::uint8_t kReadCoils = 0x01;
inline constexpr std::uint8_t kReadDiscreteInputs = 0x02;
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kReadInputRegisters = 0x04;
inline constexpr std::uint8_t kWriteSingleCoil = 0x05;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kWriteMultipleCoils = 0x0F;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
// Set in the function code of an exception reply.
inline constexpr std::uint8_t kExceptionFlag = 0x80;
} // namespace function

namespace exception {
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalDataAddress = 2;
inline constexpr std::uint8_t kIllegalDataValue = 3;
inline constexpr std::uint8_t kServerDeviceFailure = 4;
inline constexpr std::uint8_t kServerDeviceBusy = 6;
// Answered by a gateway for the unit behind it.
inline constexpr std::uint8_t kGatewayPathUnavailable = 10;
inline constexpr std::uint8_t kGatewayTargetFailedToRespond = 11;
} // namespace exception

// Unit 0 is the broadcast address; 248-255 are reserved.
inline constexpr int kBroadcastUnit = 0;
inline constexpr int kMinUnit = 1;
inline constexpr int kMaxUnit = 247;

// Quantities a single request may carry (Modbus application protocol 1.1b3).
inline constexpr int kMaxReadBits = 2000;
inline constexpr int kMaxReadRegisters = 125;
inline constexpr int kMaxWriteBits = 1968;
inline constexpr int kMaxWriteRegisters = 123;

// An RTU frame: unit id, PDU of at most 253 bytes, CRC.
inline constexpr int kMaxRtuFrame = 256;
inline constexpr int kMinRtuFrame = 4; // unit, function, CRC: the shortest thing with a CRC

} // namespace protocol

#endif
