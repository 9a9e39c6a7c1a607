// SPDX-License-Identifier: MIT
// The pseudo-terminal failing as a wire would: a client at another baud rate is not understood,
// and with --echo every byte a client sends comes back to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <diosim/Simulator.h>

#include "ModbusMaster.h"
#include "TraceLog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read input bits 0-7 of unit 1, and the reply with inputs 0x81.
const Bytes kReadInputs{0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC};
const Bytes kInputs81{0x01, 0x02, 0x01, 0x81, 0x61, 0xE8};

Bytes ReadExactly(int fd, std::size_t count) {
    Bytes bytes;
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        std::uint8_t chunk[64];
        if (poll(&p, 1, kAnswerTimeoutMs) <= 0) {
            break;
        }
        const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace

TEST(Wire, AClientAtAnotherBaudRateIsNotUnderstoodOneAtTheModulesIs) {
    TraceLog log;
    zarvell::sim::Config config;
    config.baud = 9600;
    log.attach(config);
    zarvell::sim::Simulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    {
        ModbusMaster wrong(sim.devicePath(), 1, {19200, 'N', 8, 1});
        ASSERT_TRUE(wrong.connected());
        wrong.setTimeoutMs(kSilenceTimeoutMs);
        EXPECT_FALSE(wrong.writeCoils(0, 8, 0xFF));
        ASSERT_TRUE(log.waitFor("not understood: the client's line is at 19200 baud, the module's "
                                "at 9600"));
        EXPECT_TRUE(wrong.drainPending().empty());
    }
    EXPECT_EQ(sim.requestsReceived(), 0u);
    EXPECT_EQ(sim.outputs(), 0u);

    ModbusMaster right(sim.devicePath(), 1, {9600, 'N', 8, 1});
    ASSERT_TRUE(right.writeCoils(0, 8, 0x81)) << modbus_strerror(errno);
    EXPECT_EQ(sim.outputs(), 0x81u);
}

TEST(Wire, WithEchoEveryByteSentComesBackBeforeTheReply) {
    TraceLog log;
    zarvell::sim::Config config;
    config.echo = true;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.fixedInputs = 0x81;
    log.attach(config);
    zarvell::sim::Simulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    const int fd = open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(write(fd, kReadInputs.data(), kReadInputs.size()),
                  static_cast<ssize_t>(kReadInputs.size()));
        Bytes expected = kReadInputs;
        expected.insert(expected.end(), kInputs81.begin(), kInputs81.end());
        EXPECT_EQ(ReadExactly(fd, expected.size()), expected);
    }

    // Bytes that are no request come back too, and get nothing more.
    const Bytes noise{0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
    ASSERT_EQ(write(fd, noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
    EXPECT_EQ(ReadExactly(fd, noise.size()), noise);
    ASSERT_TRUE(log.waitFor("dropped"));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "answered a frame with a bad CRC";
    close(fd);
}
