// SPDX-License-Identifier: MIT
// The programs that run unattended, with a standard error that is full and never read: each still
// gets ready, still stops when told, and exits promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kSafetyMs = 10'000;

std::optional<std::string> readLine(int fd) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kSafetyMs) != 1)
            return std::nullopt;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

// A pipe filled up to its brim: a blocking write to it waits for a reader that never comes.
bool fillPipe(int writeEnd) {
    if (fcntl(writeEnd, F_SETPIPE_SZ, 4096) < 0)
        return false;
    const int flags = fcntl(writeEnd, F_GETFL);
    if (fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    const std::string block(512, 'x');
    while (write(writeEnd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == EAGAIN;
    return fcntl(writeEnd, F_SETFL, flags) == 0 && full;
}

struct Row {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool stopsOnQuit; // "quit" on standard input, else SIGTERM
};

TEST(StuckStandardError, TheProgramsGetReadyStopAndExitAllTheSame) {
    const Row rows[] = {
        {"dio-module-sim", DIO_MODULE_SIM, {}, true},
        {"zarvell-gateway",
         ZARVELL_GATEWAY,
         {"--port", "/nonexistent/svc-test-line", "--listen", "tcp://127.0.0.1:0"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int err[2];
        int in[2];
        int out[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_TRUE(fillPipe(err[1]));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> words{row.program};
        words.insert(words.end(), row.args.begin(), row.args.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, row.program.c_str(), &actions, nullptr, argv.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        for (const int fd : {in[0], out[1], err[1]})
            close(fd);
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(exited, 0);

        const auto ready = readLine(out[0]);
        EXPECT_TRUE(ready) << "no ready line: held by its standard error";
        const auto stopAt = std::chrono::steady_clock::now();
        if (row.stopsOnQuit)
            EXPECT_EQ(write(in[1], "quit\n", 5), 5);
        else
            kill(pid, SIGTERM);
        pollfd gone{exited, POLLIN, 0};
        const bool ended = poll(&gone, 1, kSafetyMs) == 1;
        EXPECT_TRUE(ended) << "did not exit";
        if (!ended)
            kill(pid, SIGKILL);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (ended) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // A figure, not a check: what the bounded wait for the stuck log cost the exit.
            std::printf(
                "%s: exited %.0f ms after it was told to stop\n", row.name,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopAt)
                    .count());
        }
        for (const int fd : {in[1], out[0], err[0], exited})
            close(fd);
    }
}

} // namespace
