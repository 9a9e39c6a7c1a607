// SPDX-License-Identifier: MIT
// uart_Close while another thread is in a call on the same handle: the port must be free when the
// close returns, and the call that raced with it must fail as an invalid handle.
#include "SimulatorFixture.h"

#include "qelsdk/Error.h"

#include <atomic>
#include <thread>

namespace qelsdk::test {
namespace {

TEST_F(SimulatorTest, CloseThenReopenWhileAnotherThreadCallsFindsThePortFree) {
    startModule();
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> calls{0};
        ErrorCode endedWith = ErrorCode::None;
        const int32_t handle = port_;
        std::thread caller([&] {
            std::uint32_t di = 0, dout = 0;
            while (qel_ReadDIO(handle, kModule, 8, 8, &di, &dout)) {
                calls.fetch_add(1);
                calls.notify_all();
            }
            endedWith = lastError().code;
            calls.store(-1);
            calls.notify_all();
        });
        // Close once the caller is going, so that the close meets a call in progress or between
        // two.
        for (int seen = calls.load(); seen == 0; seen = calls.load())
            calls.wait(seen);
        uart_Close(handle);
        port_ = uart_Open(connection_.c_str());
        const Error& reopen = lastError(); // this thread's: the caller cannot change it
        caller.join();
        ASSERT_GT(port_, 0) << reopen.message;
        EXPECT_EQ(endedWith, ErrorCode::InvalidHandle);
    }
}

} // namespace
} // namespace qelsdk::test
