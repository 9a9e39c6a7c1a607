// SPDX-License-Identifier: MIT
#include "UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace qelsdk::config::detail {

bool somethingAt(const char* path) {
    struct stat info {};
    return ::lstat(path, &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::optional<std::string> environmentValue(const char* name) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> userConfigFolder() {
    if (const auto xdg = environmentValue("XDG_CONFIG_HOME")) {
        const std::filesystem::path folder(*xdg);
        if (folder.is_absolute())
            return folder / "qelsdk";
    }
    if (const auto home = environmentValue("HOME")) {
        const std::filesystem::path folder(*home);
        if (folder.is_absolute())
            return folder / ".config" / "qelsdk";
    }
    return std::nullopt;
}

} // namespace qelsdk::config::detail
