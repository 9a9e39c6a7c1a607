// SPDX-License-Identifier: MIT
// bench-gateway: zarvell-gateway in front of the paced simulator at 115200 baud with three units.
// 1, 4 and 16 clients, each polling one unit (read 8 coils, one request outstanding), for a while:
// requests per second against the line's wire bound for the same requests, the line's busy share,
// p50/p99 latency per client. Then the same with one unit silent: what the others get, and how
// many exchanges the silent unit still costs the line.
#include <diosim/Simulator.h>
#include <protocol/LineTiming.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBaud = 115200;
// Clients take the units in turn, client i polling kUnits[i % 3]. The silent unit has to stay in
// third place: runPhase counts its clients as clients / 3, and main needs three clients to reach
// it.
const std::vector<int> kUnits{2, 3, 5};
constexpr int kSilentUnit = 5;

// A port of 0 means that the gateway did not report an address.
struct Gateway {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

// Starts the gateway on a port chosen by the system and learns that port from the first line it
// prints. The read blocks until the line is complete or the gateway exits.
Gateway startGateway(const std::string& device) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    Gateway g;
    g.pid = fork();
    if (g.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        const std::string baud = std::to_string(kBaud);
        // No port file: the line is the simulator's, whatever the machine has.
        char noPortFile[] = "QELSDK_CONFIG=";
        // This is the gateway's whole environment; nothing is inherited from the bench.
        char* const environment[] = {noPortFile, nullptr};
        execle(ZARVELL_GATEWAY_PATH, "zarvell-gateway", "--port", device.c_str(), "--baud",
               baud.c_str(), "--listen", "tcp://127.0.0.1:0", static_cast<char*>(nullptr),
               environment);
        // Reached only if execle failed. _exit skips the exit handlers and stdio buffers that the
        // child copied from the parent.
        _exit(127);
    }
    // The parent has to give up its write end; otherwise the read below would never see the end of
    // the pipe if the child died without printing a line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (colon != std::string::npos)
        g.port = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    return g;
}

void stopGateway(const Gateway& g) {
    // The check matters because kill with a pid of -1 would signal every process the user may
    // signal.
    if (g.pid > 0) {
        kill(g.pid, SIGTERM);
        waitpid(g.pid, nullptr, 0);
    }
}

// Returns -1 if the connection fails; the client's first exchange on it then fails as well and its
// loop ends without figures.
int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    // Without Nagle's algorithm the small requests leave at once and no send delay enters the
    // latency.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One request, its whole reply; false on a broken connection.
bool exchange(int fd, std::uint16_t transaction, int unit, bool* exception) {
    // The 6 is the number of bytes after the length field: the unit and a PDU of 5 bytes, function
    // 1, start address 0, count 8.
    const std::uint8_t request[] = {static_cast<std::uint8_t>(transaction >> 8),
                                    static_cast<std::uint8_t>(transaction),
                                    0,
                                    0,
                                    0,
                                    6,
                                    static_cast<std::uint8_t>(unit),
                                    0x01,
                                    0,
                                    0,
                                    0,
                                    8};
    // MSG_NOSIGNAL turns a closed connection into a false result instead of a SIGPIPE that would
    // end the bench.
    if (send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request)
        return false;
    std::uint8_t reply[16];
    std::size_t got = 0;
    std::size_t want = 7;
    // TCP may deliver the reply in pieces. The first 7 bytes contain the length, which then sets
    // the total: a normal reply has length 4, so 10 bytes, and an exception has length 3, so 9.
    // The cap keeps the read inside the buffer.
    while (got < want) {
        const ssize_t n = read(fd, reply + got, want - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
        if (got == 7)
            want =
                std::min<std::size_t>(6 + ((std::size_t{reply[4]} << 8) | reply[5]), sizeof reply);
    }
    *exception = (reply[7] & 0x80) != 0;
    return true;
}

// Written by one client thread alone and read by runPhase after the join, so it needs no lock.
struct ClientFigures {
    int unit = 0;
    std::vector<double> latencyMs; // of normal replies
    int exceptions = 0;
};

// Rounds to the nearest index: the median of 4 values is at 0.5 * 3 = 1.5, so index 2. Without
// values the result is 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at =
        static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

// Runs one set of clients against a gateway of its own, so no gateway state carries over between
// phases, then prints the figures. The simulator is shared by all phases, which is why its request
// counter is compared with its value at the start.
void runPhase(const std::string& device, diosim::Simulator& sim, int clients, bool silent,
              double seconds, std::chrono::nanoseconds wireBound) {
    sim.injectFault(kSilentUnit, silent ? diosim::FaultPlan{diosim::Fault::NoReply, -1, 0, 0}
                                        : diosim::FaultPlan{});
    const auto silentBefore = sim.requestsReceived(kSilentUnit);
    const Gateway gateway = startGateway(device);
    if (gateway.port == 0) {
        std::printf("the gateway did not start\n");
        return;
    }
    // Sized before the threads start and not resized afterwards, since each thread holds a
    // reference to its element.
    std::vector<ClientFigures> figures(static_cast<std::size_t>(clients));
    std::atomic<bool> go{false};
    // The extra 0.2 s is the warm-up, so a phase of 3 s runs for about 3.2 s and is measured for
    // about 3.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds + 0.2));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            ClientFigures& f = figures[static_cast<std::size_t>(i)];
            f.unit = kUnits[static_cast<std::size_t>(i) % kUnits.size()];
            const int fd = connectTo(gateway.port);
            // Keeps the early clients from polling until all threads have been created.
            while (!go)
                std::this_thread::yield();
            // The first 0.2 s warm up: connections settle, a silent unit's first misses pass.
            const auto measureFrom = Clock::now() + std::chrono::milliseconds(200);
            for (std::uint16_t t = 1; Clock::now() < end; ++t) {
                const auto sent = Clock::now();
                bool exception = false;
                if (!exchange(fd, t, f.unit, &exception))
                    break;
                // Decided by the time of sending: a request sent during the warm-up is dropped
                // even if its reply comes after it.
                if (sent < measureFrom)
                    continue;
                // Exceptions are counted apart, so that they do not enter the latencies or the
                // reply rate.
                if (exception)
                    ++f.exceptions;
                else
                    f.latencyMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            close(fd);
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    stopGateway(gateway);

    std::size_t replies = 0;
    double p50Low = 1e9, p50High = 0, p99Low = 1e9, p99High = 0;
    for (const auto& f : figures) {
        // The silent unit's clients are left out, so the rate and the percentiles show what the
        // others get.
        if (silent && f.unit == kSilentUnit)
            continue;
        replies += f.latencyMs.size();
        const double p50 = percentile(f.latencyMs, 0.50);
        const double p99 = percentile(f.latencyMs, 0.99);
        p50Low = std::min(p50Low, p50);
        p50High = std::max(p50High, p50);
        p99Low = std::min(p99Low, p99);
        p99High = std::max(p99High, p99);
    }
    const double rate = static_cast<double>(replies) / seconds;
    // A bound of 2 ms per request, for example, means at most 500 requests per second; the
    // measured rate divided by that is the busy share.
    const double boundMs = std::chrono::duration<double, std::milli>(wireBound).count();
    const double boundRate = 1000.0 / boundMs;
    // Clients queue for the one line, so the lowest p50 is divided by the number of clients
    // sharing it. With 16 clients and a silent unit, 16 / 3 = 5 are left out and 11 remain.
    std::printf("%2d client%s%s: %6.1f replies/s (wire bound %.1f/s, line busy %.2f), "
                "%.2f ms per request (%.3fx the bound); p50 %.2f-%.2f ms (%.3fx the bound per "
                "request), p99 %.2f-%.2f ms\n",
                clients, clients == 1 ? " " : "s", silent ? ", unit 5 silent" : "", rate, boundRate,
                rate / boundRate, rate > 0 ? 1000.0 / rate : 0,
                rate > 0 ? (1000.0 / rate) / boundMs : 0, p50Low, p50High,
                p50Low / boundMs / std::max(1, clients - (silent ? clients / 3 : 0)), p99Low,
                p99High);
    // The exchanges are counted from the start of the phase, hence seconds + 0.2, while the
    // exceptions leave out the warm-up.
    if (silent) {
        int answeredFor = 0;
        for (const auto& f : figures)
            if (f.unit == kSilentUnit)
                answeredFor += f.exceptions;
        std::printf(
            "    unit 5: %llu exchanges on the line in %.1f s (3 misses, then one probe "
            "per back-off period); %d requests answered with exception 11\n",
            static_cast<unsigned long long>(sim.requestsReceived(kSilentUnit) - silentBefore),
            seconds + 0.2, answeredFor);
    }
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const double silentSeconds = argc > 2 ? std::atof(argv[2]) : 6.0;
    // The simulator's pacing is the reference line: its waits should end when it says.
    prctl(PR_SET_TIMERSLACK, 1UL);
    diosim::Config config;
    config.unit = kUnits[0];
    config.moreUnits.assign(kUnits.begin() + 1, kUnits.end());
    config.baud = kBaud;
    config.pace = true;
    diosim::Simulator sim(config);
    std::string error;
    // Comes after the prctl call because new threads inherit the timer slack of the thread that
    // creates them.
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-gateway: %s\n", error.c_str());
        return 1;
    }
    // Read 8 coils: request PDU 5 bytes, reply PDU 3; each frame adds unit id and CRC. On the
    // wire: the request, the silence before the reply, the reply, the silence before the next.
    const auto timing = protocol::lineTiming({kBaud, 'N', 8, 1});
    // 5 + 3 bytes of request and 3 + 3 of reply make 14 bytes. At 10 bits each on an 8N1 line that
    // is 140 bits, about 1.22 ms at 115200 baud, to which the two silences are added.
    const auto wireBound = timing.bytes(5 + 3 + 3 + 3) + 2 * timing.frameGap;
    std::printf("zarvell-gateway, paced simulator at %d 8N1, units 2, 3, 5; read 8 coils; wire "
                "bound %.3f ms per request\n",
                kBaud, std::chrono::duration<double, std::milli>(wireBound).count());
    for (const int clients : {1, 4, 16})
        runPhase(sim.devicePath(), sim, clients, false, seconds, wireBound);
    // A single client would poll unit 2 and never meet the silent unit, so the smallest run here
    // has three clients, one per unit.
    for (const int clients : {1, 4, 16})
        runPhase(sim.devicePath(), sim, clients == 1 ? 3 : clients, true, silentSeconds, wireBound);
    sim.stop();
    return 0;
}
