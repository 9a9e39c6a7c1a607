// SPDX-License-Identifier: MIT
// The words every program's messages give for an errno value: the system's own, an unknown value
// said with its number rather than dropped.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <posixio/ErrnoText.h>

namespace {

TEST(ErrnoText, IsTheSystemsWordsForKnownAndUnknownValues) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EAGAIN, "Resource temporarily unavailable"},
        {0, "Success"},
        {-1, "Unknown error -1"},
        {123456, "Unknown error 123456"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posixio::errnoText(c.error), c.text) << c.error;
        // The messages made before keep their words.
        EXPECT_EQ(posixio::errnoText(c.error), std::system_category().message(c.error)) << c.error;
    }
}

} // namespace
