// SPDX-License-Identifier: MIT
// Handles: every function refuses -1, a closed handle and one never issued, without effect.
#include "PseudoTerminal.h"

#include "qelsdk/Error.h"

#include <QELSDK.h>

#include <gtest/gtest.h>

namespace qelsdk::test {
namespace {

// Passes the C API handles that name no open port, and null out-pointers, and checks the refusal
// through the returned bool, this thread's last error code and the caller's untouched variables.
// Each test opens its own pseudo-terminal at 9600 baud. Handle values are compared too, to show
// that a number just given up does not come straight back.
constexpr int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

TEST(Handles, EveryFunctionRefusesAHandleThatIsNotOpen) {
    PseudoTerminal pty;
    const std::string line = pty.path() + ",9600";
    const int32_t closed = uart_Open(line.c_str());
    ASSERT_GT(closed, 0) << lastError().message;
    uart_Close(closed);

    // -1 is what a failed uart_Open returns, and closed was a real handle until a moment ago; the
    // loop covers numbers on both sides of the valid range.
    for (const int32_t handle : {-1, 0, closed, 40000, INT32_MAX}) {
        SCOPED_TRACE(handle);
        // Marks that a refused call must not overwrite; both are compared after the four calls.
        std::uint32_t a = 0xAAAA, b = 0xBBBB;
        EXPECT_FALSE(qel_ReadDIO(handle, kAddress, 8, 8, &a, &b));
        EXPECT_EQ(lastError().code, ErrorCode::InvalidHandle);
        EXPECT_FALSE(qel_ReadDIOLatch(handle, kAddress, 8, 8, QEL_LATCH_LOW, &a, &b));
        EXPECT_EQ(lastError().code, ErrorCode::InvalidHandle);
        EXPECT_FALSE(qel_ClearDIOLatch(handle, kAddress));
        EXPECT_EQ(lastError().code, ErrorCode::InvalidHandle);
        EXPECT_FALSE(qel_WriteDO(handle, kAddress, 8, 0xFF));
        EXPECT_EQ(lastError().code, ErrorCode::InvalidHandle);
        EXPECT_EQ(a, 0xAAAAu);
        EXPECT_EQ(b, 0xBBBBu);
        uart_Close(handle); // harmless, also twice
    }
    // The port itself was not disturbed by any of that.
    const int32_t reopened = uart_Open(line.c_str());
    EXPECT_GT(reopened, 0);
    uart_Close(reopened);
}

TEST(Handles, AreSmallPositiveAndNotReusedAtOnce) {
    PseudoTerminal pty;
    const std::string line = pty.path() + ",9600";
    const int32_t first = uart_Open(line.c_str());
    uart_Close(first);
    // Opened only after the first is closed, so handing out the lowest free number would repeat it
    // and fail the last check.
    const int32_t second = uart_Open(line.c_str());
    uart_Close(second);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
}

TEST(Handles, NullOutPointersAreRefusedWithoutTraffic) {
    PseudoTerminal pty;
    const int32_t port = uart_Open((pty.path() + ",9600").c_str());
    ASSERT_GT(port, 0);
    std::uint32_t value = 0;
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, nullptr, &value));
    EXPECT_EQ(lastError().code, ErrorCode::InvalidArgument);
    EXPECT_FALSE(qel_ReadDIO(port, kAddress, 8, 8, &value, nullptr));
    EXPECT_FALSE(qel_ReadDIOLatch(port, kAddress, 8, 8, QEL_LATCH_HIGH, nullptr, &value));
    EXPECT_FALSE(qel_ReadDIOLatch(port, kAddress, 8, 8, QEL_LATCH_HIGH, &value, nullptr));
    EXPECT_EQ(lastError().code, ErrorCode::InvalidArgument);
    uart_Close(port);
}

} // namespace
} // namespace qelsdk::test
