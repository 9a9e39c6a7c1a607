// SPDX-License-Identifier: MIT
// A program without an application object.
#include <afxwin.h>

#include <gtest/gtest.h>

// Calls AfxWinMain with no application object, which the first assertion requires, and expects a
// return of -1 with the reason on stderr.
TEST(AfxWinMain, WithoutAnApplicationObjectReturnsMinusOne) {
    ASSERT_EQ(AfxGetApp(), nullptr);
    char name[] = "app";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(AfxWinMain(1, argv), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no application object"),
              std::string::npos);
}
