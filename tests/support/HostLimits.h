// SPDX-License-Identifier: MIT
// Limits of the machine the tests run on, found by trying the behaviour itself: a test that meets
// one skips with the reason instead of failing on something the code under test cannot change.
// Natively none of them applies, and the tests run in full.
#ifndef ZARVELL_TESTS_HOST_LIMITS_H
#define ZARVELL_TESTS_HOST_LIMITS_H

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <termios.h>

namespace zarvell::test {

// Why a pseudo-terminal here cannot hold this line speed, or nothing when it can. qemu-user, for
// one, accepts 500000 baud and above on a pseudo-terminal but reads them back as 0.
std::optional<std::string> pseudoTerminalCannotHold(speed_t speed);

} // namespace zarvell::test

#define ZARVELL_SKIP_UNLESS_PSEUDO_TERMINAL_HOLDS(speed)                                           \
    if (const auto zarvellHostLimit = ::zarvell::test::pseudoTerminalCannotHold(speed))            \
    GTEST_SKIP() << *zarvellHostLimit

#endif
