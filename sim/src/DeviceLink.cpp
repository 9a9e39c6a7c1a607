// SPDX-License-Identifier: MIT
#include "DeviceLink.h"

#include <posixio/ErrnoText.h>

#include <system_error>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zarvell::sim {

namespace {

bool readLink(const std::string& path, std::string* target) {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return false;
    }
    target->assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

// True when some process has the device open, or may have: a process whose descriptors cannot be
// looked at counts as holding it.
bool anyProcessHolds(dev_t device) {
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code listError;
        std::filesystem::directory_iterator fds(process.path() / "fd", listError);
        if (listError) {
            if (listError == std::errc::no_such_file_or_directory) {
                continue; // it has just ended
            }
            return true;
        }
        for (const auto& fd : fds) {
            struct stat st {};
            if (stat(fd.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
                return true;
            }
        }
    }
    return static_cast<bool>(error); // without /proc nothing can be known
}

} // namespace

bool makeDeviceLink(const std::string& path, const std::string& target, std::string* error) {
    auto failed = [&](const std::string& why) {
        if (error) {
            *error = "link " + path + ": " + why;
        }
        return false;
    };
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            return failed("exists and is not a symlink");
        }
        // A link left by a run that was killed points at a terminal that is gone, or at the
        // number the kernel has since handed out again, possibly to this very simulator. Only a
        // terminal someone is using is in the way.
        struct stat pointee {};
        struct stat own {};
        if (stat(path.c_str(), &pointee) == 0) {
            const bool ours = stat(target.c_str(), &own) == 0 && S_ISCHR(pointee.st_mode) &&
                              pointee.st_rdev == own.st_rdev;
            std::string current;
            readLink(path, &current);
            if (!S_ISCHR(pointee.st_mode)) {
                return failed("already points to " + current + ", which is not a terminal");
            }
            if (!ours && anyProcessHolds(pointee.st_rdev)) {
                return failed("already points to " + current + ", a terminal in use (this one is " +
                              target + ")");
            }
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            return failed(std::string("cannot remove the stale link: ") +
                          posixio::errnoText(errno));
        }
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        return failed(posixio::errnoText(errno));
    }
    return true;
}

void removeDeviceLink(const std::string& path, const std::string& target) {
    std::string current;
    if (readLink(path, &current) && current == target) {
        unlink(path.c_str());
    }
}

} // namespace zarvell::sim
