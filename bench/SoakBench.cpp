// SPDX-License-Identifier: MIT
// bench-soak: many Read presses in a row against the simulator, to show that nothing builds up:
// open descriptors and resident memory before and after, and how the press times spread.
//
// A Read press is uart_Open, qel_ReadDIO, qel_ReadDIOLatch low and high, uart_Close, as in
// bench-read-press.
#include <diosim/Simulator.h>

#include <QELSDK.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): a stream no other thread reads
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1; // the directory being read
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool readPress(const std::string& connection) {
    const int32_t port = uart_Open(connection.c_str());
    if (port < 0)
        return false;
    std::uint32_t a = 0, b = 0;
    const bool ok = qel_ReadDIO(port, kAddress, 8, 8, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, 8, 8, QEL_LATCH_LOW, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, 8, 8, QEL_LATCH_HIGH, &a, &b);
    uart_Close(port);
    return ok;
}

double percentile(const std::vector<double>& sorted, double p) {
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

} // namespace

int main(int argc, char** argv) {
    int count = 10'000;
    int baud = 115200;
    bool pace = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-pace") == 0) {
            pace = false;
        } else {
            (void)std::fprintf(stderr, "usage: bench-soak [--count N] [--baud N] [--no-pace]\n");
            return 2;
        }
    }
    zarvell::sim::Config config;
    config.baud = baud;
    config.pace = pace;
    zarvell::sim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-soak: simulator: %s\n", error.c_str());
        return 1;
    }
    const std::string connection = sim.devicePath() + "," + std::to_string(baud);
    // One press first, so that what the first use sets up once is not counted as growth.
    if (!readPress(connection)) {
        (void)std::fprintf(stderr, "bench-soak: the first press failed\n");
        return 1;
    }
    // Written once before the first figure, so that its pages do not count as growth.
    std::vector<double> ms(static_cast<std::size_t>(count), 0.0);
    const int fdsBefore = openDescriptors();
    const long rssBefore = residentKb();

    int failed = 0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const auto start = Clock::now();
        if (!readPress(connection))
            ++failed;
        ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    const int fdsAfter = openDescriptors();
    const long rssAfter = residentKb();

    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%d Read presses at %d baud 8N1%s, %d failed\n", count, baud,
                pace ? " (paced)" : "", failed);
    std::printf("  open descriptors  before %d  after %d\n", fdsBefore, fdsAfter);
    std::printf("  resident memory   before %ld kB  after %ld kB\n", rssBefore, rssAfter);
    std::printf("  press ms          mean %.3f  min %.3f  p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f"
                "  max %.3f\n",
                sum / static_cast<double>(ms.size()), ms.front(), percentile(ms, 50),
                percentile(ms, 90), percentile(ms, 99), percentile(ms, 99.9), ms.back());
    // A coarse histogram in steps of a tenth of the median.
    const double step = std::max(percentile(ms, 50) / 10.0, 0.001);
    const double from = ms.front();
    std::vector<int> bins(12, 0);
    for (double v : ms)
        ++bins[std::min<std::size_t>(static_cast<std::size_t>((v - from) / step), bins.size() - 1)];
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] == 0)
            continue;
        const double lo = from + step * static_cast<double>(i);
        if (i + 1 == bins.size())
            std::printf("  >= %8.3f ms      %6d\n", lo, bins[i]);
        else
            std::printf("  %8.3f-%8.3f ms %6d\n", lo, lo + step, bins[i]);
    }
    return failed == 0 && fdsAfter == fdsBefore ? 0 : 1;
}
