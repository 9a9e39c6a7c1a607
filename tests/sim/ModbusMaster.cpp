// SPDX-License-Identifier: MIT
#include "ModbusMaster.h"

#include <poll.h>
#include <unistd.h>

// Owns one libmodbus RTU context from construction to destruction, and every request goes through
// it. A failed creation or connection does not throw: it leaves connected() false, which callers
// check before they talk. The read and write helpers convert between integers and libmodbus's one
// byte per bit, while exchange and drainPending work on raw bytes.
ModbusMaster::ModbusMaster(const std::string& device, int unit, LineOptions line) {
    ctx_ = modbus_new_rtu(device.c_str(), line.baud, line.parity, line.dataBits, line.stopBits);
    if (ctx_ == nullptr) {
        return;
    }
    modbus_set_slave(ctx_, unit);
    setTimeoutMs(kAnswerTimeoutMs);
    connected_ = modbus_connect(ctx_) == 0;
}

ModbusMaster::~ModbusMaster() {
    if (ctx_ != nullptr) {
        if (connected_) {
            modbus_close(ctx_);
        }
        modbus_free(ctx_);
    }
}

// Splits the time because libmodbus wants microseconds below one second: 1500 ms becomes 1 s and
// 500,000 us. The byte timeout is set too, so a reply that breaks off midway also ends the wait.
void ModbusMaster::setTimeoutMs(int ms) {
    const auto sec = static_cast<std::uint32_t>(ms / 1000);
    const auto usec = static_cast<std::uint32_t>((ms % 1000) * 1000);
    modbus_set_response_timeout(ctx_, sec, usec);
    modbus_set_byte_timeout(ctx_, sec, usec);
}

void ModbusMaster::setUnit(int unit) {
    modbus_set_slave(ctx_, unit);
}

namespace {
// Element i becomes bit i, so {1, 0, 1} gives 5. At most 64 elements fit.
std::uint64_t packBits(const std::vector<std::uint8_t>& bits) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != 0) {
            v |= std::uint64_t{1} << i;
        }
    }
    return v;
}
} // namespace

bool ModbusMaster::readInputs(int address, int count, std::uint64_t* bits) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count));
    if (modbus_read_input_bits(ctx_, address, count, raw.data()) != count) {
        return false;
    }
    *bits = packBits(raw);
    return true;
}

bool ModbusMaster::readCoils(int address, int count, std::uint64_t* bits) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count));
    if (modbus_read_bits(ctx_, address, count, raw.data()) != count) {
        return false;
    }
    *bits = packBits(raw);
    return true;
}

// The count may be at most 32, the width of the value being shifted.
bool ModbusMaster::writeCoils(int address, int count, std::uint32_t bits) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        raw[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((bits >> i) & 1u);
    }
    return modbus_write_bits(ctx_, address, count, raw.data()) == count;
}

bool ModbusMaster::writeCoil(int address, bool on) {
    return modbus_write_bit(ctx_, address, on ? 1 : 0) == 1;
}

std::vector<std::uint8_t> ModbusMaster::exchange(const std::vector<std::uint8_t>& request) {
    if (modbus_send_raw_request(ctx_, request.data(), static_cast<int>(request.size())) < 0) {
        return {};
    }
    std::vector<std::uint8_t> reply(MODBUS_RTU_MAX_ADU_LENGTH);
    const int n = modbus_receive_confirmation(ctx_, reply.data());
    // Covers both the -1 of a failed receive and a reply too short to hold the two CRC bytes cut
    // off below.
    if (n < 2) {
        return {};
    }
    reply.resize(static_cast<std::size_t>(n - 2));
    return reply;
}

std::vector<std::uint8_t> ModbusMaster::drainPending(std::size_t expected) {
    std::vector<std::uint8_t> bytes;
    pollfd p{modbus_get_socket(ctx_), POLLIN, 0};
    for (;;) {
        // While fewer bytes than expected have come, each poll may wait the full answer timeout;
        // after that, a zero wait takes only what is already there.
        const int waitMs = bytes.size() < expected ? kAnswerTimeoutMs : 0;
        if (poll(&p, 1, waitMs) <= 0 || (p.revents & POLLIN) == 0) {
            return bytes;
        }
        std::uint8_t chunk[64];
        const ssize_t n = read(p.fd, chunk, sizeof chunk);
        if (n <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}
