#include "DeviceLink.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace diosim {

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
        struct stat pointee {};
        if (stat(path.c_str(), &pointee) == 0) {
            std::string current;
            readLink(path, &current);
            return failed("already points to " + current + ", which exists");
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            return failed(std::string("cannot remove the stale link: ") + std::strerror(errno));
        }
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        return failed(std::strerror(errno));
    }
    return true;
}

void removeDeviceLink(const std::string& path, const std::string& target) {
    std::string current;
    if (readLink(path, &current) && current == target) {
        unlink(path.c_str());
    }
}

} // namespace diosim
