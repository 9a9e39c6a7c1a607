// SPDX-License-Identifier: MIT
// The benchmarks' programs under test, each a child of their own: started without a port file
// (the line is the simulator's, whatever the machine has) and with standard error out of sight (a
// gateway says a line for each request beyond its line), read up to the first line they print.
#ifndef BENCH_CHILD_PROGRAM_H
#define BENCH_CHILD_PROGRAM_H

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

struct StartedProgram {
    pid_t pid = -1;
    std::string firstLine; // what it printed first on standard output, without the newline
};

// argv[0] is the program's path.
inline StartedProgram startProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char noPortFile[] = "QELSDK_CONFIG=";
    char* const environment[] = {noPortFile, nullptr};
    int out[2];
    if (pipe(out) != 0)
        return {};
    StartedProgram started;
    started.pid = fork();
    if (started.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        execve(args[0], args.data(), environment);
        _exit(127);
    }
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        started.firstLine += c;
    close(out[0]);
    return started;
}

// CPU time of the whole process so far (user + system, every thread), to the nanosecond.
inline std::optional<std::chrono::nanoseconds> cpuTime(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return std::nullopt;
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace bench

#endif
