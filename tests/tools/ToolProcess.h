// SPDX-License-Identifier: MIT
// zarvell-io run as a child process, its output on pipes, for tests that watch it as it runs.
// QELSDK_COM1 ... QELSDK_COM9 always lead to a path that does not exist, unless a test points
// one somewhere, so that no test can open a real serial port of the machine; no port file is read
// unless a test names one, and profiles come from the source tree.
#ifndef ZARVELL_IO_TESTS_TOOL_PROCESS_H
#define ZARVELL_IO_TESTS_TOOL_PROCESS_H

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarvell::io::test {

inline constexpr const char* kNoDevice = "/nonexistent/zarvell-io-test-port";

struct ToolResult {
    int status = -1; // the exit status; -1 when it was killed
    std::string out;
    std::string err;
};

class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {});
    ~ToolProcess(); // kills it if it still runs
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // The next line of its standard output or error, without the newline; nullopt at the end of
    // the stream. The wait is bounded only so that a broken tool fails a test instead of hanging.
    std::optional<std::string> readOutLine();
    std::optional<std::string> readErrLine();
    void signal(int number);
    // Waits for it to end and collects what it has not yet printed (as read lines are not).
    ToolResult finish();

private:
    std::optional<std::string> readLine(int& fd, std::string& pending);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outPending_;
    std::string errPending_;
};

// Runs to the end.
ToolResult runTool(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {});

} // namespace zarvell::io::test

#endif
