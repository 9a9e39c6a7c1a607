// SPDX-License-Identifier: MIT
#include "RetainedRecord.h"

#include <posixio/ErrnoText.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zarvell::bridge {

namespace {

// A record is a few lines a module; far larger is not one of ours.
constexpr std::uintmax_t kMaxRecordBytes = std::uintmax_t{64} << 20;

std::optional<std::string> environment(const char* name) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start and at a reload; nobody changes it
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<std::filesystem::path> retainedRecordPath(const std::string& clientId) {
    const std::string file = clientId + ".retained";
    if (auto state = environment("STATE_DIRECTORY")) {
        // systemd lists one folder for each StateDirectory= name, separated by ':'.
        return std::filesystem::path(state->substr(0, state->find(':'))) / file;
    }
    if (auto xdg = environment("XDG_STATE_HOME"))
        return std::filesystem::path(*xdg) / "zarvell-bridge" / file;
    if (auto home = environment("HOME"))
        return std::filesystem::path(*home) / ".local" / "state" / "zarvell-bridge" / file;
    return std::nullopt;
}

std::optional<RetainedTopics> readRetainedRecord(const std::filesystem::path& file,
                                                 std::string* error) {
    RetainedTopics topics;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return topics;
    if (!std::filesystem::is_regular_file(file, ec) ||
        std::filesystem::file_size(file, ec) > kMaxRecordBytes) {
        *error = file.string() + " is not a record of retained topics";
        return std::nullopt;
    }
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file.string() + ": " + posixio::errnoText(errno);
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[1] != ' ')
            continue;
        if (line[0] == '+')
            topics.published.insert(line.substr(2));
        else if (line[0] == '-')
            topics.cleared.insert(line.substr(2));
    }
    return topics;
}

bool writeRetainedRecord(const std::filesystem::path& file, const RetainedTopics& topics,
                         std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        *error = "cannot make " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    std::ostringstream text;
    text << "# zarvell-bridge: its retained topics (+), and those it removed (-)\n";
    for (const std::string& topic : topics.published)
        text << "+ " << topic << '\n';
    for (const std::string& topic : topics.cleared)
        text << "- " << topic << '\n';
    const std::string body = text.str();
    const std::filesystem::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + temporary.string() + ": " + posixio::errnoText(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const int writeError = errno;
    const bool synced = written == body.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        *error = "cannot write " + temporary.string() + ": " + posixio::errnoText(writeError);
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        *error = "cannot replace " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

std::vector<std::string> staleTopics(const RetainedTopics& before,
                                     const std::set<std::string>& now) {
    std::vector<std::string> stale;
    for (const auto* set : {&before.published, &before.cleared})
        for (const std::string& topic : *set)
            if (!now.count(topic))
                stale.push_back(topic);
    return stale;
}

} // namespace zarvell::bridge
