// SPDX-License-Identifier: MIT
// One line on standard error per failed C-API call, naming device, unit and reason; none with the
// log off; frames as well at the frames level.
#include "PseudoTerminal.h"
#include "TempPortFile.h"

#include "qelsdk/Error.h"
#include "qelsdk/ErrorLog.h"

#include <QELSDK.h>

#include <gtest/gtest.h>

namespace qelsdk::test {
namespace {

constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override { before_ = logLevel(); }
    void TearDown() override { setLogLevel(before_); }

    // What a Read with nobody answering leaves on standard error.
    std::string failedReadAt(LogLevel level) {
        setLogLevel(level);
        const int32_t port = uart_Open((pty_.path() + ",115200").c_str());
        EXPECT_GT(port, 0) << lastError().message;
        std::uint32_t di = 0, dout = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, &di, &dout));
        std::string err = ::testing::internal::GetCapturedStderr();
        uart_Close(port);
        return err;
    }

    PseudoTerminal pty_;
    LogLevel before_ = LogLevel::Errors;
};

TEST_F(ErrorLog, OneLinePerFailedCallWithDeviceUnitAndReason) {
    const std::string err = failedReadAt(LogLevel::Errors);
    EXPECT_EQ(err.rfind("qelsdk: " + pty_.path() + " unit 1: no response within ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uart_Open("/dev/ttyQELSDK-none,9600"), -1);
    EXPECT_FALSE(qel_ClearDIOLatch(-1, kAddress));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "qelsdk: no such port: /dev/ttyQELSDK-none\n"
              "qelsdk: the port is not open (its open failed)\n");
}

TEST_F(ErrorLog, OffIsSilentAndFramesShowTheRequests) {
    EXPECT_EQ(failedReadAt(LogLevel::Off), "");
    const std::string frames = failedReadAt(LogLevel::Frames);
    EXPECT_NE(frames.find(" TX 01 02 00 00 00 08 79 CC"), std::string::npos) << frames;
    EXPECT_NE(frames.find("qelsdk: " + pty_.path() + " unit 1: no response"), std::string::npos)
        << frames;
}

// A port file, a device name or a connection string may carry terminal controls; the line that
// quotes them shows them escaped.
TEST_F(ErrorLog, TextFromOutsideReachesTheLineEscaped) {
    setLogLevel(LogLevel::Errors);
    std::string err;
    {
        const TempPortFile file("[\"\\u001b[2J\\u001b]0;owned\\u0007\"]\n");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(uart_Open("COM1:,9600"), -1);
        err = ::testing::internal::GetCapturedStderr();
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uart_Open("/tmp/\x1b]0;owned\x07,9600"), -1);
    err += ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("port name \"\\x1b[2J\\x1b]0;owned\\x07\""), std::string::npos) << err;
    EXPECT_NE(err.find("the port name holds a control character (connection string "
                       "\"/tmp/\\x1b]0;owned\\x07\")"),
              std::string::npos)
        << err;
    for (const char c : err)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << err;
}

} // namespace
} // namespace qelsdk::test
