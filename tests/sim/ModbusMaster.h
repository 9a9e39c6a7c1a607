// SPDX-License-Identifier: MIT
// An ordinary libmodbus RTU master on the simulator's terminal device: what the tests talk through.
#ifndef DIOSIM_TESTS_MODBUS_MASTER_H
#define DIOSIM_TESTS_MODBUS_MASTER_H

#include <cstdint>
#include <string>
#include <vector>

#include <modbus/modbus.h>

struct LineOptions {
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

// Long enough never to decide a test that expects an answer; used where silence is expected.
inline constexpr int kAnswerTimeoutMs = 5000;
inline constexpr int kSilenceTimeoutMs = 100;

class ModbusMaster {
public:
    explicit ModbusMaster(const std::string& device, int unit = 1, LineOptions line = {});
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;

    bool connected() const { return connected_; }
    modbus_t* ctx() { return ctx_; }
    void setTimeoutMs(int ms);
    void setUnit(int unit);

    // Bits as an integer, bit i = address + i; nothing (and errno) on failure.
    bool readInputs(int address, int count, std::uint64_t* bits);
    bool readCoils(int address, int count, std::uint64_t* bits);
    bool writeCoils(int address, int count, std::uint32_t bits);
    bool writeCoil(int address, bool on);

    // Sends a request (unit id and PDU; the CRC is added) and returns the reply without its CRC,
    // or an empty vector with errno set.
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& request);

    // Bytes left on the line: waits (bounded) for at least `expected` of them, then takes whatever
    // else is there already.
    std::vector<std::uint8_t> drainPending(std::size_t expected = 0);

private:
    modbus_t* ctx_ = nullptr;
    bool connected_ = false;
};

#endif
