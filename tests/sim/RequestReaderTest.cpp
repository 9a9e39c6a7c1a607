// SPDX-License-Identifier: MIT
// Frames taken off the controlling end of a pseudo-terminal, bytes written on its terminal end.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "PseudoTerminal.h"
#include "RequestReader.h"

namespace {

using diosim::RequestReader;

class RequestReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pty_.open({}, &error)) << error;
        reader_.emplace(pty_.controlFd(), pty_.devicePath(), diosim::LineSettings{},
                        std::vector<int>{1});
        ASSERT_TRUE(reader_->ready());
    }

    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(pty_.deviceFd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    int Pending() const {
        int n = 0;
        return ioctl(pty_.controlFd(), FIONREAD, &n) == 0 ? n : -1;
    }

    diosim::PseudoTerminal pty_;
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
