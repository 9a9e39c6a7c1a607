// SPDX-License-Identifier: MIT
#include "PasswordFile.h"

#include <posixio/ErrnoText.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvell::bridge {

using qelsdk::config::Failure;

// A credential that systemd's LoadCredential= put under $CREDENTIALS_DIRECTORY is the service's
// alone already: a folder only the service's user may enter, the file's mode set by systemd (with
// an ACL for a dynamic user, which shows as group bits). Its mode says nothing of who may read it.
bool isCredential(const std::filesystem::path& path) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start and at a reload; nobody changes it
    const char* variable = std::getenv("CREDENTIALS_DIRECTORY");
    // systemd does not set it for a reload's command (ExecReload=): its credentials are under
    // /run/credentials/UNIT all the same.
    const char* folder = variable != nullptr && *variable != '\0' ? variable : "/run/credentials";
    // Resolved where the path can be looked at; a credential's folder may be closed to this
    // process (a reload's check), and is then taken as written.
    const auto resolved = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(p, ec);
        return ec ? std::filesystem::absolute(p, ec).lexically_normal() : canonical;
    };
    const auto file = resolved(path);
    const auto base = resolved(folder);
    const auto [inBase, inFile] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    return inBase == base.end() && inFile != file.end();
}

qelsdk::config::Result<std::string> readPasswordFile(const std::filesystem::path& path) {
    const std::string name = "password file " + path.string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Failure{"cannot open " + name + ": " + posixio::errnoText(errno)};
    struct stat info {};
    std::string text;
    std::string fault;
    if (::fstat(fd, &info) != 0) {
        fault = "cannot read " + name + ": " + posixio::errnoText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        fault = name + " is not a regular file";
    } else if ((info.st_mode & 077) != 0 && !isCredential(path)) {
        char mode[8];
        (void)std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
        fault = name + " may be read by group or others (mode " + mode +
                "): make it the owner's only (chmod 600)";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                fault = "cannot read " + name + ": " + posixio::errnoText(errno);
                break;
            }
            if (got == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > 65536) {
                fault = name + " is too large for a password";
                break;
            }
        }
    }
    ::close(fd);
    if (!fault.empty())
        return Failure{fault};
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (text.empty())
        return Failure{name + " has no password on its first line"};
    return text;
}

} // namespace zarvell::bridge
