// SPDX-License-Identifier: MIT
// Frames taken off the controlling end of a pseudo-terminal, bytes written on its terminal end;
// and requests after a frame that was not one, as a client on the simulator's line sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <diosim/Simulator.h>
#include <protocol/Crc16.h>
#include <protocol/LineTiming.h>

#include "ModbusMaster.h"
#include "PseudoTerminal.h"
#include "RequestReader.h"

namespace {

using zarvell::sim::RequestReader;

class RequestReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pty_.open({}, &error)) << error;
        reader_.emplace(pty_.controlFd(), protocol::lineTiming({}).frameGap, std::vector<int>{1});
    }

    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(pty_.deviceFd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    int Pending() const {
        int n = 0;
        return ioctl(pty_.controlFd(), FIONREAD, &n) == 0 ? n : -1;
    }

    zarvell::sim::PseudoTerminal pty_;
    std::optional<RequestReader> reader_;
};

} // namespace

TEST_F(RequestReaderTest, AUnitIdAloneThenTheRestAfterASilenceIsDroppedAndTheNextFrameRead) {
    Send({0x01});
    auto result = std::async(std::launch::async, [&] { return reader_->read().outcome; });
    // Once the reader has taken the unit id it is waiting for the rest of the frame.
    while (Pending() > 0) {
        std::this_thread::yield();
    }
    Send({0x41, 0x12, 0x34, 0x99});
    EXPECT_EQ(result.get(), RequestReader::Outcome::Bad);

    Send({0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC});
    const auto next = reader_->read();
    ASSERT_EQ(next.outcome, RequestReader::Outcome::Request);
    EXPECT_EQ(next.frame.size(), 8u);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Read input bits 0-7 of unit 1, and the reply with inputs 0x81.
const Bytes kReadInputs{0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x79, 0xCC};
const Bytes kInputs81{0x01, 0x02, 0x01, 0x81, 0x61, 0xE8};

Bytes WithCrc(Bytes frame) {
    protocol::appendCrc(frame);
    return frame;
}

Bytes ReadReply(int fd, std::size_t count) {
    Bytes bytes;
    pollfd p{fd, POLLIN, 0};
    while (bytes.size() < count && poll(&p, 1, kAnswerTimeoutMs) > 0) {
        std::uint8_t chunk[64];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace

// A frame that says more is coming than does (a byte count of 200 on a short write, a read cut
// short) is over when the line falls silent, or when a request follows it at once; either way
// the request after it is answered, and the frame itself is not.
TEST(FrameAfterABadOne, TheRequestThatFollowsIsAnswered) {
    struct Row {
        const char* what;
        Bytes bad;
        bool oneWrite; // the bad frame and the request written together
    };
    const Row rows[] = {
        {"coils whose byte count says 200", WithCrc({0x01, 0x0F, 0, 0, 0, 8, 200, 0xFF}), true},
        {"coils whose byte count says 200, the request written after",
         WithCrc({0x01, 0x0F, 0, 0, 0, 8, 200, 0xFF}), false},
        {"registers whose byte count says 200", WithCrc({0x01, 0x10, 0, 0, 0, 1, 200, 0x12, 0x34}),
         true},
        {"a read cut short", {0x01, 0x02, 0x00, 0x00}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zarvell::sim::Config config;
        config.inputs = zarvell::sim::InputMode::Fixed;
        config.fixedInputs = 0x81;
        zarvell::sim::Simulator sim(config);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        const int fd = open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Bytes sent = row.bad;
        if (row.oneWrite)
            sent.insert(sent.end(), kReadInputs.begin(), kReadInputs.end());
        ASSERT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        if (!row.oneWrite) {
            ASSERT_EQ(write(fd, kReadInputs.data(), kReadInputs.size()),
                      static_cast<ssize_t>(kReadInputs.size()));
        }
        EXPECT_EQ(ReadReply(fd, kInputs81.size()), kInputs81);
        EXPECT_EQ(sim.requestsReceived(), 1u);
        EXPECT_EQ(sim.outputs(), 0u) << "the bad write was carried out";
        close(fd);
    }
}
