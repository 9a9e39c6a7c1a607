// SPDX-License-Identifier: MIT
// bench-read-press: how long a Read press of the panel takes against the paced simulator, beside
// libmodbus in C (bench/libmodbus_read_press.c) and pymodbus (bench/pymodbus_read_press.py; skipped
// with a note when it is not installed) doing the same press on the same simulator in the same
// run, each beside the least the wire allows for its frames. Then the same press over tcp:// and
// rtu+tcp:// against the simulator listening on 127.0.0.1, unpaced: what the library and the socket
// cost without a line.
//
// A Read press is uart_Open, qel_ReadDIO, qel_ReadDIOLatch low and high, uart_Close. Its lower
// bound is every byte's character time plus a 3.5-character silence between consecutive frames;
// pymodbus keeps the same silences. libmodbus sends each request as soon as the reply is in, so
// its bound counts only the module's silence before each reply.
#include <diosim/Simulator.h>

#include <QELSDK.h>

#include <protocol/LineTiming.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTotalDi = 8;
constexpr int kTotalDo = 8;
constexpr std::int32_t kAddress = MODULE_ADDRESS_FLAG | 1;

struct Figures {
    double meanMs = 0;
    double medianMs = 0;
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
    f.medianMs = ms[ms.size() / 2];
    f.minMs = ms.front();
    f.maxMs = ms.back();
    return f;
}

double elapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Request of 8 bytes, reply of 5 bytes plus the data; one FC02 for DI, one FC01 for DO, and one
// FC02 per latch type spanning both 32-address blocks. `gaps` is how many frame gaps the press
// waits out.
double wireLowerBoundMs(int baud, int gaps) {
    const int bitBytes[] = {(kTotalDi + 7) / 8, (kTotalDo + 7) / 8, (32 + kTotalDo + 7) / 8,
                            (32 + kTotalDo + 7) / 8};
    int bytes = 0;
    for (int data : bitBytes)
        bytes += 8 + 5 + data;
    const protocol::LineTiming timing = protocol::lineTiming({baud, 'N', 8, 1});
    const auto wire = timing.bytes(static_cast<std::size_t>(bytes)) + gaps * timing.frameGap;
    return std::chrono::duration<double, std::milli>(wire).count();
}

// Eight frames: a silence between each two of them.
constexpr int kGapsBetweenFrames = 7;
// One silence per exchange, the module's before its reply.
constexpr int kGapsBeforeReplies = 4;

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

const char* python() {
    // Debian's interpreter, where python3-pymodbus installs; another python3 on the path may not
    // see it.
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

struct Peer {
    const char* name;
    std::string command; // the program and its first arguments; device, baud, count follow
    int gaps;
    const char* missing; // what to install when the program says its library is missing
};

// The peer's figures, or nullopt with the reason printed.
std::optional<Figures> peerPress(const Peer& peer, const std::string& device, int baud, int count) {
    const std::string command = peer.command + " " + device + " " + std::to_string(baud) + " " +
                                std::to_string(count) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) {
        std::printf("  %-10s skipped: cannot start %s\n", peer.name, peer.command.c_str());
        return std::nullopt;
    }
    Figures f;
    int done = 0;
    const int fields = std::fscanf(out, "%lf %lf %lf %d", &f.meanMs, &f.medianMs, &f.minMs, &done);
    const int status = pclose(out);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        std::printf("  %-10s skipped: not installed (Debian: %s)\n", peer.name, peer.missing);
        return std::nullopt;
    }
    if (fields != 4 || status != 0) {
        std::printf("  %-10s failed (exit status %d)\n", peer.name, status);
        return std::nullopt;
    }
    return f;
}

void printRow(const char* name, const Figures& f, double boundMs) {
    std::printf("  %-10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, f.meanMs, f.medianMs,
                f.minMs, boundMs, f.meanMs - boundMs, f.medianMs - boundMs);
}

bool runAt(int baud, int count, bool withPeers) {
    diosim::Config config;
    config.baud = baud;
    config.diChannels = kTotalDi;
    config.doChannels = kTotalDo;
    config.pace = true;
    diosim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-read-press: simulator: %s\n", error.c_str());
        return false;
    }
    const std::string connection = sim.devicePath() + "," + std::to_string(baud);

    std::vector<double> press;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!readPress(connection)) {
            (void)std::fprintf(stderr, "bench-read-press: press %d failed at %d baud\n", i, baud);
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
    std::printf("%6d baud 8N1, %d DI / %d DO, %d presses (ms)\n", baud, kTotalDi, kTotalDo, count);
    std::printf("  %-10s %8s %8s %8s %8s %8s %8s\n", "", "mean", "median", "min", "bound", "above",
                "(median)");
    printRow("ours", p, wireLowerBoundMs(baud, kGapsBetweenFrames));
    if (withPeers) {
        const Peer peers[] = {
            {"libmodbus", LIBMODBUS_PEER, kGapsBeforeReplies, "libmodbus-dev"},
            {"pymodbus", std::string(python()) + " " + PYMODBUS_PEER, kGapsBetweenFrames,
             "python3-pymodbus python3-serial-asyncio"},
        };
        for (const Peer& peer : peers) {
            if (const auto figures = peerPress(peer, sim.devicePath(), baud, count))
                printRow(peer.name, *figures, wireLowerBoundMs(baud, peer.gaps));
        }
    }
    std::printf("  open + close    mean %8.3f ms  median %8.3f  min %8.3f  max %8.3f\n", oc.meanMs,
                oc.medianMs, oc.minMs, oc.maxMs);
    for (const char* scheme : {"tcp://", "rtu+tcp://"}) {
        diosim::Config networked = config;
        // Unpaced: the figure is what the library and the socket cost, not a serial line's time.
        networked.pace = false;
        networked.listen = std::string(scheme) + "127.0.0.1:0";
        diosim::Simulator server(networked);
        if (!server.start(&error)) {
            std::printf("  over %-10s skipped: %s\n", scheme, error.c_str());
            continue;
        }
        const std::string target = std::string(scheme) +
                                   "127.0.0.1:" + std::to_string(server.listenPort()) + "," +
                                   std::to_string(baud);
        std::vector<double> overTcp;
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            if (!readPress(target)) {
                (void)std::fprintf(stderr, "bench-read-press: press %d failed over %s\n", i,
                                   target.c_str());
                return false;
            }
            overTcp.push_back(elapsedMs(start));
        }
        const Figures t = summarise(overTcp);
        std::printf("  over %-10s mean %8.3f ms  median %8.3f  min %8.3f  max %8.3f (unpaced)\n",
                    scheme, t.meanMs, t.medianMs, t.minMs, t.maxMs);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int count = 50;
    bool withPeers = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-peer") == 0) {
            withPeers = false;
        } else {
            (void)std::fprintf(stderr, "usage: bench-read-press [--count N] [--no-peer]\n");
            return 2;
        }
    }
    bool ok = true;
    for (int baud : {9600, 115200})
        ok = runAt(baud, count, withPeers) && ok;
    return ok ? 0 : 1;
}
