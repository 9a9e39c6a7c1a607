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
// its bound counts only the module's silence before each reply. For ours and libmodbus the press
// is also shown in its parts (open, the transactions less the bound, close): where a press spends
// more than the other's is then plain.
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
#include <thread>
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

// A press's parts: the open, the four transactions, the close.
struct Parts {
    double openMs = 0;
    double readsMs = 0;
    double closeMs = 0;
};

bool readPress(const std::string& connection, Parts* parts = nullptr) {
    const auto start = Clock::now();
    const int32_t port = uart_Open(connection.c_str());
    if (port < 0)
        return false;
    const auto opened = Clock::now();
    std::uint32_t a = 0, b = 0;
    const bool ok = qel_ReadDIO(port, kAddress, kTotalDi, kTotalDo, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, kTotalDi, kTotalDo, QEL_LATCH_LOW, &a, &b) &&
                    qel_ReadDIOLatch(port, kAddress, kTotalDi, kTotalDo, QEL_LATCH_HIGH, &a, &b);
    const auto read = Clock::now();
    uart_Close(port);
    if (parts) {
        using Ms = std::chrono::duration<double, std::milli>;
        parts->openMs = Ms(opened - start).count();
        parts->readsMs = Ms(read - opened).count();
        parts->closeMs = Ms(Clock::now() - read).count();
    }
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

// Every press of one program, whole and in its parts when it times them.
struct Samples {
    std::vector<double> press, opens, reads, closes;

    void add(double pressMs, const std::optional<Parts>& parts) {
        press.push_back(pressMs);
        if (parts) {
            opens.push_back(parts->openMs);
            reads.push_back(parts->readsMs);
            closes.push_back(parts->closeMs);
        }
    }
    bool hasParts() const { return !opens.empty(); }
};

enum class PeerRun { Done, Missing, Failed };

// Runs `count` presses of the peer, adding them to `samples`. A peer prints a line per press: its
// time, then its parts if it times them.
PeerRun peerPress(const Peer& peer, const std::string& device, int baud, int count,
                  Samples& samples) {
    const std::string command = peer.command + " " + device + " " + std::to_string(baud) + " " +
                                std::to_string(count) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return PeerRun::Failed;
    Samples got;
    char line[256] = {};
    while (std::fgets(line, sizeof line, out) != nullptr) {
        double total = 0;
        Parts parts;
        const int fields = std::sscanf(line, "%lf %lf %lf %lf", &total, &parts.openMs,
                                       &parts.readsMs, &parts.closeMs);
        if (fields >= 1)
            got.add(total, fields == 4 ? std::optional<Parts>(parts) : std::nullopt);
    }
    const int status = pclose(out);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return PeerRun::Missing;
    if (status != 0 || got.press.size() != static_cast<std::size_t>(count))
        return PeerRun::Failed;
    for (const auto member : {&Samples::press, &Samples::opens, &Samples::reads, &Samples::closes})
        (samples.*member)
            .insert((samples.*member).end(), (got.*member).begin(), (got.*member).end());
    return PeerRun::Done;
}

double median(std::vector<double> values) {
    return summarise(std::move(values)).medianMs;
}

void printRow(const char* name, const Figures& f, double boundMs) {
    std::printf("  %-10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, f.meanMs, f.medianMs,
                f.minMs, boundMs, f.meanMs - boundMs, f.medianMs - boundMs);
}

// Where a press spends what it spends above its bound: the wire time is all in the transactions.
void printParts(const char* name, const Samples& samples, double boundMs) {
    const double open = median(samples.opens);
    const double reads = median(samples.reads) - boundMs;
    const double close = median(samples.closes);
    std::printf("  %-10s %8.3f %12.3f %8.3f %8.3f\n", name, open, reads, close,
                open + reads + close);
}

// The open of a press as the panel makes it, each press on a thread of its own: the median open
// of count presses.
double openOnAThreadMs(const std::string& connection, int count) {
    std::vector<double> opens;
    for (int i = 0; i < count; ++i) {
        Parts parts;
        bool ok = false;
        std::thread([&] { ok = readPress(connection, &parts); }).join();
        if (!ok)
            return -1;
        opens.push_back(parts.openMs);
    }
    return median(opens);
}

// The same with a port file of four tables, none of them for this device: the file is found and
// read, and what it says kept until it changes.
double openOnAThreadWithPortFileMs(const std::string& connection, int count) {
    char path[] = "/tmp/bench-read-press-ports-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    const std::string text = "[COM1]\ndevice = \"/dev/ttyUSB0\"\necho = \"on\"\n\n"
                             "[COM2]\ndevice = \"/dev/ttyS1\"\nrs485 = \"kernel\"\n\n"
                             "[COM3]\ndevice = \"/dev/ttyUSB1\"\nparity = \"E\"\n\n"
                             "[GW1]\ndevice = \"tcp://192.168.1.50\"\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // The environment is changed only here, while no other thread of the benchmark runs.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* outside = std::getenv("QELSDK_CONFIG");
    const std::optional<std::string> kept =
        outside ? std::optional<std::string>(outside) : std::nullopt;
    setenv("QELSDK_CONFIG", path, 1); // NOLINT(concurrency-mt-unsafe)
    const double ms = written ? openOnAThreadMs(connection, count) : -1;
    if (kept)
        setenv("QELSDK_CONFIG", kept->c_str(), 1); // NOLINT(concurrency-mt-unsafe)
    else
        unsetenv("QELSDK_CONFIG"); // NOLINT(concurrency-mt-unsafe)
    unlink(path);
    return ms;
}

bool runAt(int baud, int count, int rounds, bool withPeers) {
    zarvell::sim::Config config;
    config.baud = baud;
    config.diChannels = kTotalDi;
    config.doChannels = kTotalDo;
    config.pace = true;
    zarvell::sim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-read-press: simulator: %s\n", error.c_str());
        return false;
    }
    const std::string connection = sim.devicePath() + "," + std::to_string(baud);

    struct Program {
        Peer peer;
        Samples samples;
        PeerRun run = PeerRun::Done;
    };
    std::vector<Program> programs;
    programs.push_back({{"ours", "", kGapsBetweenFrames, ""}, {}, PeerRun::Done});
    if (withPeers) {
        programs.push_back(
            {{"libmodbus", LIBMODBUS_PEER, kGapsBeforeReplies, "libmodbus-dev"}, {}, {}});
        programs.push_back({{"pymodbus", std::string(python()) + " " + PYMODBUS_PEER,
                             kGapsBetweenFrames, "python3-pymodbus python3-serial-asyncio"},
                            {},
                            {}});
    }
    // In rounds, each program a share of the presses in turn: what else the machine does then
    // falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        const int share = count / rounds + (round < count % rounds ? 1 : 0);
        for (Program& program : programs) {
            if (program.run != PeerRun::Done)
                continue;
            if (program.peer.command.empty()) {
                for (int i = 0; i < share; ++i) {
                    const auto start = Clock::now();
                    Parts parts;
                    if (!readPress(connection, &parts)) {
                        (void)std::fprintf(stderr, "bench-read-press: a press failed at %d baud\n",
                                           baud);
                        return false;
                    }
                    program.samples.add(elapsedMs(start), parts);
                }
            } else {
                program.run =
                    peerPress(program.peer, sim.devicePath(), baud, share, program.samples);
            }
        }
    }
    std::vector<double> openClose;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const int32_t port = uart_Open(connection.c_str());
        uart_Close(port);
        openClose.push_back(elapsedMs(start));
    }
    const Figures oc = summarise(openClose);
    std::printf("%6d baud 8N1, %d DI / %d DO, %d presses each in %d rounds (ms)\n", baud, kTotalDi,
                kTotalDo, count, rounds);
    std::printf("  %-10s %8s %8s %8s %8s %8s %8s\n", "", "mean", "median", "min", "bound", "above",
                "(median)");
    for (const Program& program : programs) {
        const double bound = wireLowerBoundMs(baud, program.peer.gaps);
        if (program.run == PeerRun::Missing)
            std::printf("  %-10s skipped: not installed (Debian: %s)\n", program.peer.name,
                        program.peer.missing);
        else if (program.run == PeerRun::Failed)
            std::printf("  %-10s failed\n", program.peer.name);
        else
            printRow(program.peer.name, summarise(program.samples.press), bound);
    }
    std::printf("  %-10s %8s %12s %8s %8s  (the parts' medians, ms)\n", "", "open", "reads-bound",
                "close", "sum");
    for (const Program& program : programs)
        if (program.run == PeerRun::Done && program.samples.hasParts())
            printParts(program.peer.name, program.samples,
                       wireLowerBoundMs(baud, program.peer.gaps));
    std::printf("  open + close    mean %8.3f ms  median %8.3f  min %8.3f  max %8.3f\n", oc.meanMs,
                oc.medianMs, oc.minMs, oc.maxMs);
    std::printf(
        "  open, a press on a thread of its own: median %.3f ms, with a port file %.3f ms\n",
        openOnAThreadMs(connection, count), openOnAThreadWithPortFileMs(connection, count));
    for (const char* scheme : {"tcp://", "rtu+tcp://"}) {
        zarvell::sim::Config networked = config;
        // Unpaced: the figure is what the library and the socket cost, not a serial line's time.
        networked.pace = false;
        networked.listen = std::string(scheme) + "127.0.0.1:0";
        zarvell::sim::Simulator server(networked);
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
    int rounds = 5;
    bool withPeers = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-peer") == 0) {
            withPeers = false;
        } else {
            (void)std::fprintf(stderr,
                               "usage: bench-read-press [--count N] [--rounds N] [--no-peer]\n");
            return 2;
        }
    }
    bool ok = true;
    for (int baud : {9600, 115200})
        ok = runAt(baud, count, std::min(rounds, count), withPeers) && ok;
    return ok ? 0 : 1;
}
