// SPDX-License-Identifier: MIT
#include "ConfigTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qelsdk::config::test {

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qelsdk-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::filesystem::path& relative,
                                        std::string_view text) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::remember(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
}

void ScopedEnvironment::unset(const char* name) {
    remember(name);
    unsetenv(name);
}

IsolatedConfigTest::IsolatedConfigTest() {
    std::filesystem::create_directories(temp.path() / "home");
    environment.set("HOME", (temp.path() / "home").string());
    environment.unset("XDG_CONFIG_HOME");
    environment.unset("QELSDK_CONFIG");
    environment.unset("QELSDK_PROFILE_DIR");
}

} // namespace qelsdk::config::test
