// SPDX-License-Identifier: MIT
// The wait before trying again: doubled each time, held at the ceiling even when a doubling
// would pass it, and short again after a success.
#include <service/Backoff.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(Backoff, DoublesToTheCeilingAndStartsAfreshAfterASuccess) {
    service::Backoff backoff(milliseconds(300), milliseconds(1000));
    std::vector<long long> waits(5);
    for (long long& wait : waits)
        wait = backoff.take().count();
    EXPECT_EQ(waits, (std::vector<long long>{300, 600, 1000, 1000, 1000}));
    backoff.reset();
    EXPECT_EQ(backoff.take(), milliseconds(300));
    EXPECT_EQ(backoff.take(), milliseconds(600));
}

} // namespace
