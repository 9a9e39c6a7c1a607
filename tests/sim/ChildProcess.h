// SPDX-License-Identifier: MIT
// dio-module-sim run as a child process with its standard streams on pipes.
#ifndef DIOSIM_TESTS_CHILD_PROCESS_H
#define DIOSIM_TESTS_CHILD_PROCESS_H

#include <string>
#include <vector>

#include <sys/types.h>

class ChildProcess {
public:
    // stdinFromNull: standard input is /dev/null (at its end at once) instead of a pipe.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 bool stdinFromNull = false);
    ~ChildProcess(); // kills it if it still runs

    bool started() const { return pid_ > 0; }
    void send(const std::string& text);
    // One line from its stdout/stderr, without the newline; empty at end of stream. The wait is
    // bounded only so that a broken program fails the test instead of hanging it.
    std::string readLine();
    std::string readErrorLine();
    std::string readAllOutput(); // to the end of its stdout
    void signal(int number);
    // Its exit status (-1 when killed by a signal); waits for it.
    int wait();

private:
    std::string readLineFrom(int fd, std::string& pending);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string outPending_, errPending_;
};

#endif
