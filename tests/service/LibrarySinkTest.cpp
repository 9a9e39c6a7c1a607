// SPDX-License-Identifier: MIT
// The library's own lines go to a program's log when it takes them, and to standard error again
// when it gives them back.
#include <qelsdk/ErrorLog.h>

#include <QELSDK.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LibraryLines, GoToTheSinkWhileOneIsSetAndToStandardErrorOtherwise) {
    const qelsdk::LogLevel before = qelsdk::logLevel();
    qelsdk::setLogLevel(qelsdk::LogLevel::Errors);
    std::vector<std::string> taken;
    qelsdk::setLogSink([&taken](std::string_view line) { taken.emplace_back(line); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uart_Open("/dev/ttyQELSDK-none\x1b[2J,9600"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // As the library words it: the sink's own log escapes it.
    EXPECT_EQ(taken,
              std::vector<std::string>{"qelsdk: the port name holds a control character "
                                       "(connection string \"/dev/ttyQELSDK-none\x1b[2J\")"});

    qelsdk::setLogSink({});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uart_Open("/dev/ttyQELSDK-none,9600"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "qelsdk: no such port: /dev/ttyQELSDK-none\n");
    EXPECT_EQ(taken.size(), 1u);
    qelsdk::setLogLevel(before);
}

} // namespace
