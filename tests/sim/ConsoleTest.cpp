// SPDX-License-Identifier: MIT
// dio-module-sim started in the background of a terminal, as "dio-module-sim &" in a shell does:
// a session whose leader (standing for the shell) keeps the terminal's foreground, and the
// simulator in a process group of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "ModbusMaster.h"

namespace {

constexpr int kGuardMs = 30000;

// A pipe's two ends, closed when done with.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { [[maybe_unused]] const int r = pipe2(fd, O_CLOEXEC); }
    ~Pipe() {
        for (int f : fd) {
            if (f >= 0) {
                close(f);
            }
        }
    }
    void closeEnd(int end) {
        close(fd[end]);
        fd[end] = -1;
    }
};

std::string ReadLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, kGuardMs) <= 0 || read(fd, &c, 1) != 1 || c == '\n') {
            return line;
        }
        line += c;
    }
}

class BackgroundSimulator {
public:
    explicit BackgroundSimulator(const std::string& terminal) {
        const pid_t leader = fork();
        if (leader == 0) {
            RunLeader(terminal); // does not return
        }
        leader_ = leader;
        out_.closeEnd(1);
        err_.closeEnd(1);
        go_.closeEnd(0);
        simPid_.closeEnd(1);
        pollfd p{simPid_.fd[0], POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0 || read(simPid_.fd[0], &sim_, sizeof sim_) != sizeof sim_) {
            sim_ = -1;
        }
    }
    ~BackgroundSimulator() {
        killSimulator();
        if (leader_ > 0) {
            kill(leader_, SIGKILL);
            waitpid(leader_, nullptr, 0);
        }
    }

    std::string readLine() { return ReadLine(out_.fd[0]); }
    std::string readErrorLine() { return ReadLine(err_.fd[0]); }
    // What fg does: the simulator's group becomes the terminal's foreground and is continued.
    void bringToForeground() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(go_.fd[1], &byte, 1);
    }
    // The simulator's exit status, as the leader passes it on.
    int wait() {
        if (::testing::Test::HasFailure()) {
            killSimulator(); // it may be stopped for good
        }
        int status = 0;
        waitpid(leader_, &status, 0);
        leader_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // In the forked child: only calls that are safe after fork, then exec or _exit.
    [[noreturn]] void RunLeader(const std::string& terminal) {
        setsid();
        const int tty = open(terminal.c_str(), O_RDWR); // becomes the controlling terminal
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
            _exit(100);
        }
        const pid_t sim = fork();
        if (sim == 0) {
            setpgid(0, 0);
            dup2(tty, STDIN_FILENO);
            dup2(out_.fd[1], STDOUT_FILENO);
            dup2(err_.fd[1], STDERR_FILENO);
            const char* argv[] = {DIO_MODULE_SIM, nullptr};
            execv(DIO_MODULE_SIM, const_cast<char* const*>(argv));
            _exit(101);
        }
        setpgid(sim, sim);
        [[maybe_unused]] const ssize_t sent = write(simPid_.fd[1], &sim, sizeof sim);
        char byte = 0;
        if (read(go_.fd[0], &byte, 1) == 1) {
            tcsetpgrp(tty, sim);
            kill(sim, SIGCONT);
        }
        int status = 0;
        waitpid(sim, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 102);
    }

    void killSimulator() {
        if (sim_ > 0) {
            kill(sim_, SIGKILL);
            sim_ = -1;
        }
    }

    pid_t leader_ = -1;
    pid_t sim_ = -1;
    Pipe out_, err_, go_, simPid_;
};

// The terminal a person would type at: its controlling end stays with the test.
class Terminal {
public:
    Terminal() {
        control_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (control_ >= 0 && grantpt(control_) == 0 && unlockpt(control_) == 0) {
            path_ = ptsname(control_);
        }
    }
    ~Terminal() { close(control_); }
    const std::string& path() const { return path_; }
    void type(const std::string& text) {
        [[maybe_unused]] const ssize_t n = write(control_, text.data(), text.size());
    }

private:
    int control_ = -1;
    std::string path_;
};

} // namespace

TEST(Console, InTheBackgroundItKeepsServingAndTakesWhatWasTypedOnceInTheForeground) {
    Terminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    // Typed before it starts: read from the background, this would stop the whole simulator.
    terminal.type("state\n");
    BackgroundSimulator sim(terminal.path());

    const std::string device = sim.readLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << sim.readErrorLine();
    EXPECT_NE(sim.readErrorLine().find("unit 1, 9600 8N1"), std::string::npos);
    EXPECT_EQ(sim.readErrorLine(),
              "commands: di HEX, state, clear, quit (once in the foreground: fg)");
    {
        ModbusMaster master(device);
        ASSERT_TRUE(master.connected());
        ASSERT_TRUE(master.writeCoils(0, 8, 0x5))
            << "stopped in the background: " << modbus_strerror(errno);
    }

    sim.bringToForeground();
    EXPECT_EQ(sim.readLine(), "di=0x5 do=0x5 di_low=0x0 do_low=0x0 di_high=0x5 do_high=0x5");
    terminal.type("quit\n");
    EXPECT_EQ(sim.wait(), 0);
}
