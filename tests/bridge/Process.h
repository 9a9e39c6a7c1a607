// SPDX-License-Identifier: MIT
// A program the tests start (the broker, the bridge), with its standard output and error read into
// lines as they come, so that a test can wait for a line rather than for time.
#ifndef ZARVELL_BRIDGE_TESTS_PROCESS_H
#define ZARVELL_BRIDGE_TESTS_PROCESS_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace zarvell::bridge::test {

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args);
    ~Process(); // kills it if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; } // for a look at it in /proc
    // True when a line containing text came (before or within the timeout).
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout);
    std::string output(); // every line so far, for a failure message
    void signal(int number);
    // Its exit status, or 128 + the signal that ended it; -1 when it did not end in time.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void readLines();

    pid_t pid_ = -1;
    int out_ = -1;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::vector<std::string> lines_;
    std::string pending_;
    bool ended_ = false;
    std::thread reader_;
};

} // namespace zarvell::bridge::test

#endif
