// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <csignal>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kGuardMs = 30000;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool stdinFromNull) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFromNull) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The test's own sockets stay the test's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argvStrings.size() + 1);
    for (auto& a : argvStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ChildProcess::send(const std::string& text) {
    [[maybe_unused]] const ssize_t n = write(in_, text.data(), text.size());
}

std::string ChildProcess::readLineFrom(int fd, std::string& pending) {
    for (;;) {
        if (const auto end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0) {
            return {};
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return std::exchange(pending, {});
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::readLine() {
    return readLineFrom(out_, outPending_);
}
std::string ChildProcess::readErrorLine() {
    return readLineFrom(err_, errPending_);
}

std::string ChildProcess::readAllOutput() {
    std::string text;
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        char buffer[256];
        if (poll(&p, 1, kGuardMs) <= 0) {
            return text;
        }
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            return std::exchange(outPending_, {}) + text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void ChildProcess::signal(int number) {
    kill(pid_, number);
}

int ChildProcess::wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
