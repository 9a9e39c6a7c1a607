// SPDX-License-Identifier: MIT
// bench-log: what one line costs the caller of the daemons' log, with standard error kept up
// with (/dev/null), stuck (a pipe nobody reads), and for floods that are summarised; and how long
// a flush waits for a stuck standard error. Prints figures; asserts nothing.
#include <service/Log.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 200'000;

void report(const char* what, int calls, Clock::duration took, const service::LogCounts& before) {
    const service::LogCounts after = service::logCounts();
    const double ns = std::chrono::duration<double, std::nano>(took).count() / calls;
    std::printf(
        "%-44s %8.0f ns/line %10.0f lines/s  written %7llu dropped %7llu suppressed %7llu\n", what,
        ns, 1e9 / ns, static_cast<unsigned long long>(after.written - before.written),
        static_cast<unsigned long long>(after.dropped - before.dropped),
        static_cast<unsigned long long>(after.suppressed - before.suppressed));
}

void run(const char* what, const std::function<void(int)>& line) {
    const service::LogCounts before = service::logCounts();
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i)
        line(i);
    report(what, kCalls, Clock::now() - start, before);
}

} // namespace

int main() {
    const int console = dup(STDERR_FILENO);
    service::startLog("bench-log");

    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    (void)dup2(null, STDERR_FILENO);
    run("distinct lines, stderr /dev/null", [](int i) {
        service::logEach(service::Severity::Info, "client 127.0.0.1:" + std::to_string(i));
    });
    service::flushLog(std::chrono::seconds(5));

    int stuck[2];
    if (pipe2(stuck, O_CLOEXEC) != 0)
        return 1;
    (void)dup2(stuck[1], STDERR_FILENO);
    run("distinct lines, stderr a pipe nobody reads", [](int i) {
        service::logEach(service::Severity::Info, "client 127.0.0.1:" + std::to_string(i));
    });
    run("one kind (a request for unit 255), stuck", [](int i) {
        service::logLike(service::Severity::Warning, "unit 248-255",
                         "client 127.0.0.1:" + std::to_string(i) + ": request for unit 255");
    });
    run("one text repeated, stuck",
        [](int) { service::log(service::Severity::Warning, "unit 9 on /dev/ttyUSB0 is absent"); });
    const auto flushStart = Clock::now();
    service::flushLog(std::chrono::milliseconds(100));
    std::printf("flushLog(100 ms) with the writer stuck: returned after %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - flushStart).count());

    // Let the writer go (what it still holds goes to /dev/null) and give the console back.
    (void)dup2(null, STDERR_FILENO);
    close(stuck[0]);
    close(stuck[1]);
    close(null);
    service::flushLog(std::chrono::seconds(5));
    (void)dup2(console, STDERR_FILENO);
    close(console);
    return 0;
}
