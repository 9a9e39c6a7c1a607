// SPDX-License-Identifier: MIT
// Temporary folders and environment variables for configuration tests, so that no test reads or
// writes the real user's files.
#ifndef CONFIG_TEST_SUPPORT_H
#define CONFIG_TEST_SUPPORT_H

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsdk::config::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes text to the relative path, making the folders on the way.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const;

private:
    std::filesystem::path path_;
};

// Sets or unsets variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const std::string& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every variable the readers look at, pointed into a temporary folder or unset: HOME is a fresh
// folder, XDG_CONFIG_HOME, QELSDK_CONFIG and QELSDK_PROFILE_DIR are unset.
class IsolatedConfigTest : public ::testing::Test {
protected:
    IsolatedConfigTest();

    TempFolder temp;
    ScopedEnvironment environment;
};

} // namespace qelsdk::config::test

#endif
