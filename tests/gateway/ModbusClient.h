// SPDX-License-Identifier: MIT
// A plain Modbus TCP client for the gateway's tests: frames go out as given, replies are read
// whole. Every wait is bounded only so that a broken gateway fails a test instead of hanging it.
#ifndef GATEWAY_TESTS_MODBUS_CLIENT_H
#define GATEWAY_TESTS_MODBUS_CLIENT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::gateway::test {

using Bytes = std::vector<std::uint8_t>;

struct TcpReply {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    Bytes pdu;
};

class ModbusClient {
public:
    explicit ModbusClient(std::uint16_t port);
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // "127.0.0.1:PORT" as the gateway sees this client.
    std::string localAddress() const;

    void sendRaw(const Bytes& bytes);
    // Half-closes the connection: nothing more is sent, replies may still come.
    void shutdownWrite();
    void send(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu);
    // The next reply; nullopt when the gateway closed the connection (or nothing came).
    std::optional<TcpReply> receive();
    // True when the gateway has closed the connection (read gives end of stream).
    bool closedByPeer();
    std::optional<TcpReply> call(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu);

private:
    bool fill(std::size_t count);

    int fd_ = -1;
    Bytes pending_;
};

// PDUs of the requests the tests send.
Bytes readCoils(std::uint16_t start, std::uint16_t count);
Bytes writeCoils(std::uint16_t start, std::uint16_t count, std::uint8_t bits);
Bytes writeCoil(std::uint16_t address, bool on);
Bytes exceptionPdu(std::uint8_t function, std::uint8_t code);

} // namespace zarvell::gateway::test

#endif
