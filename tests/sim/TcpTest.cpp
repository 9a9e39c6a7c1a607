// SPDX-License-Identifier: MIT
// The module served over TCP: Modbus TCP through libmodbus's own TCP master, RTU frames over a
// plain stream, one client at a time, and clients that leave in the middle of a frame.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <diosim/Simulator.h>

#include "ModbusMaster.h"
#include "TraceLog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read input bits 0-7 of unit 1 as an RTU frame, and the reply with inputs 0x81.
const Bytes kReadInputs{0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC};
const Bytes kInputs81{0x01, 0x02, 0x01, 0x81, 0x61, 0xE8};

// A plain TCP connection, for bytes no library would send.
class Connection {
public:
    Connection(const char* host, std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        inet_pton(AF_INET, host, &where.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
        error_ = errno;
    }
    ~Connection() { close(fd_); }
    bool connected() const { return connected_; }
    int error() const { return error_; }
    void send(const Bytes& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    Bytes receive(std::size_t count) {
        Bytes bytes;
        while (bytes.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            std::uint8_t chunk[64];
            if (poll(&p, 1, kAnswerTimeoutMs) <= 0) {
                break;
            }
            const ssize_t n = read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }
    bool nothingArrived() {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    int error_ = 0;
};

class TcpTest : public ::testing::Test {
protected:
    void Start(const std::string& listen,
               std::chrono::milliseconds idleTimeout = zarvell::sim::Config{}.idleTimeout) {
        zarvell::sim::Config config;
        config.listen = listen;
        config.idleTimeout = idleTimeout;
        config.inputs = zarvell::sim::InputMode::Fixed;
        config.fixedInputs = 0x81;
        log_.attach(config);
        sim_ = std::make_unique<zarvell::sim::Simulator>(config);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        ASSERT_NE(sim_->listenPort(), 0);
    }

    TraceLog log_;
    std::unique_ptr<zarvell::sim::Simulator> sim_;
};

} // namespace

TEST_F(TcpTest, ModbusTcpServesAnOrdinaryTcpMaster) {
    Start("tcp://127.0.0.1:0");
    EXPECT_EQ(sim_->endpoint(), "tcp://127.0.0.1:" + std::to_string(sim_->listenPort()));
    EXPECT_TRUE(sim_->devicePath().empty());

    modbus_t* ctx = modbus_new_tcp("127.0.0.1", sim_->listenPort());
    ASSERT_NE(ctx, nullptr);
    modbus_set_slave(ctx, 1);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    std::uint8_t bits[8] = {};
    EXPECT_EQ(modbus_read_input_bits(ctx, 0, 8, bits), 8) << modbus_strerror(errno);
    EXPECT_EQ(bits[0] + bits[7], 2);
    const std::uint8_t outputs[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(modbus_write_bits(ctx, 0, 8, outputs), 8) << modbus_strerror(errno);
    EXPECT_EQ(sim_->outputs(), 0x5u);
    std::uint16_t registers[1];
    EXPECT_EQ(modbus_read_registers(ctx, 0, 1, registers), -1);
    EXPECT_EQ(errno, EMBXILFUN);

    modbus_set_slave(ctx, MODBUS_TCP_SLAVE); // the device at the far end, whatever its unit id
    EXPECT_EQ(modbus_read_input_bits(ctx, 0, 8, bits), 8) << modbus_strerror(errno);
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST_F(TcpTest, RtuOverTcpCarriesRtuFramesWithTheirCrc) {
    Start("rtu+tcp://127.0.0.1:0");
    Connection client("127.0.0.1", sim_->listenPort());
    ASSERT_TRUE(client.connected());
    for (int round = 0; round < 3; ++round) {
        client.send(kReadInputs);
        EXPECT_EQ(client.receive(kInputs81.size()), kInputs81);
    }
}

TEST_F(TcpTest, ASecondClientWaitsUntilTheFirstLeaves) {
    for (const char* listen : {"tcp://127.0.0.1:0", "rtu+tcp://127.0.0.1:0"}) {
        SCOPED_TRACE(listen);
        Start(listen);
        const bool mbap = std::string(listen).rfind("tcp://", 0) == 0;
        const Bytes request =
            mbap ? Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x08}
                 : kReadInputs;
        const Bytes reply =
            mbap ? Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x01, 0x81} : kInputs81;

        auto first = std::make_unique<Connection>("127.0.0.1", sim_->listenPort());
        ASSERT_TRUE(first->connected());
        first->send(request);
        EXPECT_EQ(first->receive(reply.size()), reply);
        Connection second("127.0.0.1", sim_->listenPort());
        ASSERT_TRUE(second.connected()) << "waits in the backlog";
        second.send(request);
        first->send(request);
        EXPECT_EQ(first->receive(reply.size()), reply);
        EXPECT_TRUE(second.nothingArrived());

        first.reset();
        EXPECT_EQ(second.receive(reply.size()), reply);
        sim_.reset();
    }
}

TEST_F(TcpTest, AClientLeavingInTheMiddleOfAFrameIsDroppedAndTheNextServed) {
    struct Row {
        const char* listen;
        Bytes half;
        Bytes request, reply;
    };
    const Row rows[] = {
        {"tcp://127.0.0.1:0",
         {0x00, 0x01, 0x00},
         {0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x08},
         {0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x01, 0x81}},
        {"rtu+tcp://127.0.0.1:0", {0x01, 0x02, 0x00}, kReadInputs, kInputs81},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.listen);
        Start(row.listen);
        {
            Connection leaving("127.0.0.1", sim_->listenPort());
            ASSERT_TRUE(leaving.connected());
            leaving.send(row.half);
        }
        ASSERT_TRUE(log_.waitFor("client left"));
        Connection next("127.0.0.1", sim_->listenPort());
        ASSERT_TRUE(next.connected());
        next.send(row.request);
        EXPECT_EQ(next.receive(row.reply.size()), row.reply);
        EXPECT_EQ(sim_->requestsReceived(), 1u);
        sim_.reset();
    }
}

// A client that sent thousands of requests and left without reading a reply: what it queued goes
// with it, and the next client is served at once rather than after its replies (a minute of them
// at 9600 baud's frame gaps).
TEST_F(TcpTest, AClientThatQueuedRequestsAndLeftTakesThemAlong) {
    constexpr int kQueued = 3000;
    Start("rtu+tcp://127.0.0.1:0");
    {
        Connection leaving("127.0.0.1", sim_->listenPort());
        ASSERT_TRUE(leaving.connected());
        Bytes queued;
        for (int i = 0; i < kQueued; ++i)
            queued.insert(queued.end(), kReadInputs.begin(), kReadInputs.end());
        leaving.send(queued);
    }
    Connection next("127.0.0.1", sim_->listenPort());
    ASSERT_TRUE(next.connected());
    next.send(kReadInputs);
    EXPECT_EQ(next.receive(kInputs81.size()), kInputs81);
    EXPECT_LT(sim_->requestsReceived(), static_cast<std::uint64_t>(kQueued));
}

TEST_F(TcpTest, AClientThatSendsNothingIsDroppedAfterTheIdleTimeout) {
    for (const char* listen : {"tcp://127.0.0.1:0", "rtu+tcp://127.0.0.1:0"}) {
        SCOPED_TRACE(listen);
        Start(listen, std::chrono::milliseconds(100));
        Connection forgotten("127.0.0.1", sim_->listenPort());
        ASSERT_TRUE(forgotten.connected());
        ASSERT_TRUE(log_.waitFor("sent nothing for the idle timeout"));
        EXPECT_TRUE(forgotten.receive(1).empty()) << "its connection is closed";
        sim_.reset();
    }
}

TEST_F(TcpTest, ABrokenModbusTcpHeaderEndsTheConnection) {
    Start("tcp://127.0.0.1:0");
    Connection client("127.0.0.1", sim_->listenPort());
    ASSERT_TRUE(client.connected());
    client.send({0x00, 0x01, 0x12, 0x34, 0x00, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x08});
    ASSERT_TRUE(log_.waitFor("not a Modbus TCP header"));
    EXPECT_TRUE(client.receive(1).empty()) << "the connection is closed, nothing answered";
}

TEST_F(TcpTest, OnlyTheAddressGivenIsListenedOn) {
    Start("tcp://127.0.0.2:0");
    Connection elsewhere("127.0.0.1", sim_->listenPort());
    EXPECT_FALSE(elsewhere.connected());
    EXPECT_EQ(elsewhere.error(), ECONNREFUSED);
    Connection there("127.0.0.2", sim_->listenPort());
    EXPECT_TRUE(there.connected());
}

TEST(TcpListen, BadAddressesAndCombinationsAreRefusedAtStart) {
    struct Row {
        const char* listen;
        const char* said;
    };
    const Row rows[] = {
        {"udp://127.0.0.1:502", "tcp://ADDR:PORT or rtu+tcp://ADDR:PORT"},
        {"tcp://127.0.0.1", "needs a port"},
        {"tcp://localhost:502", "numeric IPv4"},
        {"tcp://127.0.0.1:65536", "0-65535"},
        {"rtu+tcp://127.0.0.1:x", "0-65535"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.listen);
        zarvell::sim::Config config;
        config.listen = row.listen;
        zarvell::sim::Simulator sim(config);
        std::string error;
        EXPECT_FALSE(sim.start(&error));
        EXPECT_NE(error.find(row.said), std::string::npos) << error;
    }
    zarvell::sim::Config linked;
    linked.listen = "tcp://127.0.0.1:0";
    linked.linkPath = "/tmp/diosim-never-made";
    zarvell::sim::Simulator sim(linked);
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_NE(error.find("pseudo-terminal"), std::string::npos) << error;
}
