// SPDX-License-Identifier: MIT
#include "profiles/TomlFile.h"

#include "TomlPreCheck.h"

#include <cerrno>
#include <fcntl.h>
#include <posixio/ErrnoText.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qelsdk::config::detail {

namespace {

std::string tooLarge(std::string_view name, std::size_t bound) {
    const std::string size = bound == kMaxConfigBytes ? std::string(kMaxConfigSize)
                             : bound % (std::size_t{1024} * 1024) == 0
                                 ? std::to_string(bound / (std::size_t{1024} * 1024)) + " MiB"
                                 : std::to_string(bound) + " bytes";
    return std::string(name) + " is larger than " + size + ", too large for a configuration file";
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

Result<std::string> readConfigText(const std::filesystem::path& path, std::string_view what,
                                   const TomlBounds& bounds) {
    const std::string name = std::string(what) + " " + path.string();
    // O_NONBLOCK: opening a FIFO must not wait for a writer before the type check refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            std::error_code ignored;
            if (std::filesystem::is_symlink(path, ignored))
                return Failure{name + " is a link to " +
                               std::filesystem::read_symlink(path, ignored).string() +
                               ", which does not exist"};
            return Failure{name + " does not exist"};
        }
        return Failure{"cannot open " + name + ": " + posixio::errnoText(error)};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return Failure{"cannot read " + name + ": " + posixio::errnoText(errno)};
    if (!S_ISREG(info.st_mode))
        return Failure{name + " is not a regular file"};
    if (static_cast<std::size_t>(info.st_size) > bounds.bytes)
        return Failure{tooLarge(name, bounds.bytes)};

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Failure{"cannot read " + name + ": " + posixio::errnoText(errno)};
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > bounds.bytes)
            return Failure{tooLarge(name, bounds.bytes)};
    }
    return text;
}

Result<toml::table> parseToml(std::string_view text, std::string_view origin,
                              const TomlBounds& bounds) {
    if (text.size() > bounds.bytes)
        return Failure{tooLarge(origin, bounds.bytes)};
    if (auto beyond = tomlBeyondBounds(text, origin, bounds.keys))
        return Failure{std::move(*beyond)};
    try {
        return toml::parse(text, origin);
    } catch (const toml::parse_error& error) {
        return Failure{placeOf(error.source(), origin) + std::string(error.description())};
    }
}

std::string locationOf(const toml::source_region& region, std::string_view origin) {
    return std::string(origin) + ":" + std::to_string(region.begin.line) + ":" +
           std::to_string(region.begin.column);
}

std::string placeOf(const toml::source_region& region, std::string_view origin) {
    return locationOf(region, origin) + ": ";
}

} // namespace qelsdk::config::detail
