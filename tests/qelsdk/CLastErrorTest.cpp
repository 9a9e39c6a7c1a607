// SPDX-License-Identifier: MIT
// qel_LastError: the reason of this thread's last failed call, emptied by a call that succeeds,
// and not seen by another thread.
#include "PseudoTerminal.h"

#include "qelsdk/ErrorLog.h"

#include <QELSDKError.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace qelsdk::test {
namespace {

// Checks the error text after a failed open, a successful open, an unanswered read and a refused
// null pointer. The order matters, since each check reads what the call just before it left on
// this thread.
constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

TEST(CLastError, TellsWhyTheLastCallFailedOnThisThreadOnly) {
    const LogLevel before = logLevel();
    setLogLevel(LogLevel::Off);
    PseudoTerminal pty;

    EXPECT_EQ(uart_Open("/dev/ttyQELSDK-none,9600"), -1);
    EXPECT_EQ(std::string(qel_LastError()), "no such port: /dev/ttyQELSDK-none");

    const int32_t port = uart_Open((pty.path() + ",115200").c_str());
    ASSERT_GT(port, 0) << qel_LastError();
    EXPECT_STREQ(qel_LastError(), "");

    std::uint32_t di = 0, dout = 0;
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, &di, &dout));
    const std::string reason = qel_LastError();
    // rfind from position 0 matches only at the start, so the time limit after the prefix is left
    // open.
    EXPECT_EQ(reason.rfind("no response from unit 1 within ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" on " + pty.path()), std::string::npos) << reason;

    std::string elsewhere = "unset";
    // The new thread has made no failing call, so its text must be empty; join makes the write to
    // elsewhere finish before the comparison.
    std::thread([&] { elsewhere = qel_LastError(); }).join();
    EXPECT_EQ(elsewhere, "");

    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, nullptr, &dout));
    EXPECT_STREQ(qel_LastError(), "nowhere to put the values read (a null pointer)");
    uart_Close(port);
    setLogLevel(before);
}

// The reason quotes what came from outside; a caller prints it to a terminal as it is.
TEST(CLastError, QuotesControlCharactersEscaped) {
    const LogLevel before = logLevel();
    setLogLevel(LogLevel::Off);
    setenv("QELSDK_COM9", "/dev/tty\x1b]0;owned\x07", 1);
    EXPECT_EQ(uart_Open("COM9:,9600"), -1);
    unsetenv("QELSDK_COM9");
    const std::string reason = qel_LastError();
    EXPECT_NE(reason.find("\\x1b"), std::string::npos) << reason;
    EXPECT_EQ(reason.find_first_of("\x1b\x07"), std::string::npos) << reason;
    EXPECT_EQ(qel_LastError(), qel_LastError()) << "asked twice, the same text";
    setLogLevel(before);
}

} // namespace
} // namespace qelsdk::test
