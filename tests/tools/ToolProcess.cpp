// SPDX-License-Identifier: MIT
#include "ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace zarvell::io::test {

namespace {

constexpr int kSafetyTimeoutMs = 20'000;

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::map<std::string, std::string> fullEnv;
    for (int n = 1; n <= 9; ++n)
        fullEnv["QELSDK_COM" + std::to_string(n)] = kNoDevice;
    fullEnv["QELSDK_CONFIG"] = ""; // no port file, whatever the machine has
    // Profiles are the ones in the source tree, never a user's own.
    fullEnv["XDG_CONFIG_HOME"] = "/nonexistent/zarvell-io-test-config";
    fullEnv["QELSDK_PROFILE_DIR"] = ZARVELL_PROFILES_DIR;
    for (const auto& [name, value] : env)
        fullEnv[name] = value;
    fullEnv.erase("QELSDK_TRACE");

    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The test's own sockets stay the test's.
        (void)close_range(3, ~0U, 0);
        for (const auto& [name, value] : fullEnv)
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("QELSDK_TRACE");
        std::vector<char*> argv;
        std::string program = ZARVELL_IO_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeFd(out_);
    closeFd(err_);
}

std::optional<std::string> ToolProcess::readLine(int& fd, std::string& pending) {
    for (;;) {
        if (const auto newline = pending.find('\n'); newline != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return line;
        }
        if (fd < 0)
            return std::nullopt;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, kSafetyTimeoutMs) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            closeFd(fd);
            if (pending.empty())
                return std::nullopt;
            return std::exchange(pending, {});
        }
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> ToolProcess::readOutLine() {
    return readLine(out_, outPending_);
}

std::optional<std::string> ToolProcess::readErrLine() {
    return readLine(err_, errPending_);
}

void ToolProcess::signal(int number) {
    if (pid_ > 0)
        kill(pid_, number);
}

ToolResult ToolProcess::finish() {
    ToolResult result;
    result.out = std::exchange(outPending_, {});
    result.err = std::exchange(errPending_, {});
    // Both pipes are drained together: a tool that fills one while we wait on the other would
    // otherwise never end.
    while (out_ >= 0 || err_ >= 0) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, kSafetyTimeoutMs) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            int& fd = i == 0 ? out_ : err_;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                closeFd(fd);
            else
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (pid_ > 0) {
        if (out_ >= 0 || err_ >= 0)
            kill(pid_, SIGKILL); // it hung: the test fails on the status
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid_ = -1;
    }
    closeFd(out_);
    closeFd(err_);
    return result;
}

ToolResult runTool(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
    ToolProcess tool(args, env);
    return tool.finish();
}

} // namespace zarvell::io::test
