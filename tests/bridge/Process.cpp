// SPDX-License-Identifier: MIT
#include "Process.h"

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarvell::bridge::test {

Process::Process(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Nothing else of the test's: its own MQTT clients' sockets would pass for the bridge's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argvStrings.size() + 1);
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    reader_ = std::thread([this] { readLines(); });
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
        reader_.join();
    if (out_ >= 0)
        close(out_);
}

void Process::readLines() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const std::lock_guard lock(mutex_);
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        grew_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    if (!pending_.empty())
        lines_.push_back(std::exchange(pending_, {}));
    ended_ = true;
    grew_.notify_all();
}

bool Process::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t looked = 0;
    bool found = false;
    (void)grew_.wait_for(lock, timeout, [&] {
        for (; looked < lines_.size() && !found; ++looked)
            found = lines_[looked].find(text) != std::string::npos;
        return found || ended_;
    });
    return found;
}

std::string Process::output() {
    const std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& line : lines_)
        all += line + "\n";
    return all;
}

void Process::signal(int number) {
    if (pid_ > 0)
        kill(pid_, number);
}

int Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    // The reader sees the end of the pipe when the program ends (its children hold no copy).
    {
        std::unique_lock lock(mutex_);
        if (!grew_.wait_for(lock, timeout, [this] { return ended_; }))
            return -1;
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_)
        return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace zarvell::bridge::test
