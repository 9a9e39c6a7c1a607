// SPDX-License-Identifier: MIT
#include "mbaps/KeyFile.h"

#include <posixio/ErrnoText.h>

#include <openssl/crypto.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mbaps {

namespace {

// Certificates, chains and CRLs are a few kilobytes; a bound keeps a wrong path (a device, a
// huge file) from being read without end.
constexpr off_t kMaxPemBytes = off_t{1} << 20;

std::optional<std::string> fail(std::string* why, std::string text) {
    *why = std::move(text);
    return std::nullopt;
}

} // namespace

std::optional<std::string> readPemFile(const std::string& path, Secrecy secrecy, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(why, path + ": " + posixio::errnoText(errno));
    struct stat status {};
    std::optional<std::string> result;
    if (fstat(fd, &status) != 0) {
        result = fail(why, path + ": " + posixio::errnoText(errno));
    } else if (!S_ISREG(status.st_mode)) {
        result = fail(why, path + " is not a regular file");
    } else if (secrecy == Secrecy::Private && (status.st_mode & S_IROTH) != 0) {
        result = fail(why, path +
                               " can be read by other users; a private key must not be "
                               "(chmod o-r " +
                               path + ")");
    } else if (status.st_size > kMaxPemBytes) {
        result = fail(why, path + " is larger than 1 MiB: not a PEM file");
    } else {
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        result = std::move(text);
    }
    close(fd);
    return result;
}

void forget(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

} // namespace mbaps
