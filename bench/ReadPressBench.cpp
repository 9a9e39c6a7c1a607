// bench-read-press: how long a Read press of the panel takes against the paced simulator,
// beside the least the wire allows for the same frames.
//
// A Read press is uart_Open, qel_ReadDIO, qel_ReadDIOLatch low and high, uart_Close. The lower
// bound is every byte's character time plus a 3.5-character silence between consecutive frames.
#include <diosim/Simulator.h>

#include <QELSDK.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTotalDi = 8;
constexpr int kTotalDo = 8;
constexpr std::int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

struct Figures {
    double meanMs = 0;
    double minMs = 0;
    double maxMs = 0;
};

Figures summarise(std::vector<double> ms) {
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    f.meanMs = sum / static_cast<double>(ms.size());
    f.minMs = ms.front();
    f.maxMs = ms.back();
    return f;
}

double elapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Request of 8 bytes, reply of 5 bytes plus the data; one FC02 for DI, one FC01 for DO, and one
// FC02 per latch type spanning both 32-address blocks.
double wireLowerBoundMs(int baud) {
    const int bitBytes[] = {(kTotalDi + 7) / 8, (kTotalDo + 7) / 8, (32 + kTotalDo + 7) / 8,
                            (32 + kTotalDo + 7) / 8};
    int bytes = 0;
    int frames = 0;
    for (int data : bitBytes) {
        bytes += 8 + 5 + data;
        frames += 2;
    }
    const double characterMs = 10.0 * 1000.0 / baud; // 8N1: start, 8 data, stop
    const double gapMs = baud > 19200 ? 1.75 : 3.5 * characterMs;
    return bytes * characterMs + (frames - 1) * gapMs;
}

bool readPress(const std::string& connection) {
    const int32_t port = uart_Open(connection.c_str());
    if (port < 0)
        return false;
    std::uint32_t a = 0, b = 0;
    const bool ok = qel_ReadDIO(port, kAddress, kTotalDi, kTotalDo, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, kTotalDi, kTotalDo, QEL_LATCH_LOW, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, kTotalDi, kTotalDo, QEL_LATCH_HIGH, &a, &b);
    uart_Close(port);
    return ok;
}

bool runAt(int baud, int count) {
    diosim::Config config;
    config.baud = baud;
    config.diChannels = kTotalDi;
    config.doChannels = kTotalDo;
    config.pace = true;
    diosim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "bench-read-press: simulator: %s\n", error.c_str());
        return false;
    }
    const std::string connection = sim.devicePath() + "," + std::to_string(baud);

    std::vector<double> press;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!readPress(connection)) {
            std::fprintf(stderr, "bench-read-press: press %d failed at %d baud\n", i, baud);
            return false;
        }
        press.push_back(elapsedMs(start));
    }
    std::vector<double> openClose;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int32_t port = uart_Open(connection.c_str());
        uart_Close(port);
        openClose.push_back(elapsedMs(start));
    }
    const Figures p = summarise(press);
    const Figures oc = summarise(openClose);
    const double bound = wireLowerBoundMs(baud);
    std::printf("%6d baud 8N1, %d DI / %d DO, %d presses\n", baud, kTotalDi, kTotalDo, count);
    std::printf("  read press      mean %8.3f ms  min %8.3f  max %8.3f\n", p.meanMs, p.minMs,
                p.maxMs);
    std::printf("  wire lower bound     %8.3f ms\n", bound);
    std::printf("  ratio           mean %8.3f      min %8.3f\n", p.meanMs / bound, p.minMs / bound);
    std::printf("  open + close    mean %8.3f ms  min %8.3f  max %8.3f\n", oc.meanMs, oc.minMs,
                oc.maxMs);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int count = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench-read-press [--count N]\n");
            return 2;
        }
    }
    bool ok = true;
    for (int baud : {9600, 115200})
        ok = runAt(baud, count) && ok;
    return ok ? 0 : 1;
}
