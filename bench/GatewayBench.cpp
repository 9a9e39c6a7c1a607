// SPDX-License-Identifier: MIT
// bench-gateway [SECONDS [SILENT_SECONDS]] [--rounds N] [--no-peer]: zarvell-gateway in front of
// the paced simulator at 115200 baud with three units, side by side with a pymodbus forwarder
// (bench/pymodbus_gateway.py) on the same line, the two taking turns (N runs each of SECONDS).
// 1, 4 and 16 clients, each polling one unit (read 8 coils, one request outstanding): requests
// per second against the line's wire bound for the same requests, the line's busy share, p50/p99
// latency per client, and the program's CPU (user + system, all its threads) per request. Then a
// bystander polling one unit, alone and while another client floods requests for unit 250 that
// are answered without the line. Then ours with one unit silent for SILENT_SECONDS: what the
// others get, and how many exchanges the silent unit still costs the line.
#include "ChildProgram.h"

#include <diosim/Simulator.h>
#include <protocol/LineTiming.h>

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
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
const std::vector<int> kUnits{2, 3, 5};
constexpr int kSilentUnit = 5;
constexpr int kOffLineUnit = 250; // beyond the line's 1-247: answered without it
constexpr auto kWarmUp = std::chrono::milliseconds(200);

enum class Program { Ours, Peer };

const char* nameOf(Program program) {
    return program == Program::Ours ? "zarvell-gateway" : "pymodbus";
}

struct Child {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

void stopChild(const Child& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        waitpid(child.pid, nullptr, 0);
    }
}

// The program on the simulator's line, listening on a port of loopback it names on its first line.
Child startChild(Program program, const std::string& device) {
    const std::string baud = std::to_string(kBaud);
    const bench::StartedProgram started =
        program == Program::Ours
            ? bench::startProgram({ZARVELL_GATEWAY_PATH, "--port", device, "--baud", baud,
                                   "--listen", "tcp://127.0.0.1:0"})
            // Debian's interpreter, where python3-pymodbus installs.
            : bench::startProgram({"/usr/bin/python3", PYMODBUS_GATEWAY, device, baud});
    Child child;
    child.pid = started.pid;
    const auto colon = started.firstLine.rfind(':');
    if (colon != std::string::npos)
        child.port = static_cast<std::uint16_t>(std::atoi(started.firstLine.c_str() + colon + 1));
    if (child.port == 0) {
        stopChild(child);
        child.pid = -1;
    }
    return child;
}

using bench::cpuTime;

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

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
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A program that stops answering or reading ends the run's client instead of holding it.
    const timeval patience{5, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    return fd;
}

struct ReadCoils {
    std::uint8_t bytes[12];
};

ReadCoils readCoils(std::uint16_t transaction, int unit) {
    return {{static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction), 0,
             0, 0, 6, static_cast<std::uint8_t>(unit), 0x01, 0, 0, 0, 8}};
}

// One request, its whole reply; false on a broken connection.
bool exchange(int fd, std::uint16_t transaction, int unit, bool* exception) {
    const ReadCoils request = readCoils(transaction, unit);
    if (send(fd, request.bytes, sizeof request.bytes, MSG_NOSIGNAL) != sizeof request.bytes)
        return false;
    std::uint8_t reply[16];
    std::size_t got = 0;
    std::size_t want = 7;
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

// Requests for the unit beyond the line, sent as fast as the connection takes them until `end`
// while another thread reads the answers: what a misconfigured poller that does not wait for its
// replies does. Every answer is an exception reply of 9 bytes; returns how many came.
std::size_t flood(std::uint16_t port, Clock::time_point end) {
    constexpr std::size_t kBatch = 64;
    constexpr std::size_t kAnswer = 9;
    const int fd = connectTo(port);
    if (fd < 0)
        return 0;
    std::thread writer([fd, end] {
        std::vector<std::uint8_t> out;
        std::uint16_t transaction = 0;
        while (Clock::now() < end) {
            out.clear();
            for (std::size_t i = 0; i < kBatch; ++i) {
                const ReadCoils r = readCoils(++transaction, kOffLineUnit);
                out.insert(out.end(), std::begin(r.bytes), std::end(r.bytes));
            }
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                break;
        }
        (void)shutdown(fd, SHUT_WR);
    });
    std::size_t bytes = 0;
    for (;;) {
        std::uint8_t in[8192];
        const ssize_t n = read(fd, in, sizeof in);
        if (n <= 0 || Clock::now() >= end)
            break;
        bytes += static_cast<std::size_t>(n);
    }
    writer.join();
    close(fd);
    return bytes / kAnswer;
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

struct Run {
    std::vector<ClientFigures> clients;
    double seconds = 0;
    double cpuSeconds = -1; // of the program over the measured time
    long residentKb = 0;
    std::size_t flooded = 0; // answers the flooding client got
};

// `clients` pollers (and a flooding client if asked) against the program for `seconds` after a
// warm-up. The poller for the silent unit, when it is silent, counts its exceptions.
std::optional<Run> runClients(Program program, const std::string& device, int clients,
                              bool withFlood, double seconds) {
    const Child child = startChild(program, device);
    if (child.port == 0) {
        std::printf("%s did not start\n", nameOf(program));
        return std::nullopt;
    }
    Run run;
    run.seconds = seconds;
    run.clients.resize(static_cast<std::size_t>(clients));
    std::atomic<bool> go{false};
    const auto start = Clock::now();
    const auto measureFrom = start + kWarmUp;
    const auto end = measureFrom + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(clients) + 1);
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            ClientFigures& f = run.clients[static_cast<std::size_t>(i)];
            f.unit = kUnits[static_cast<std::size_t>(i) % kUnits.size()];
            const int fd = connectTo(child.port);
            while (!go)
                std::this_thread::yield();
            for (std::uint16_t t = 1; fd >= 0 && Clock::now() < end; ++t) {
                const auto sent = Clock::now();
                bool exception = false;
                if (!exchange(fd, t, f.unit, &exception))
                    break;
                if (sent < measureFrom)
                    continue;
                if (exception)
                    ++f.exceptions;
                else
                    f.latencyMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
            if (fd >= 0)
                close(fd);
        });
    }
    if (withFlood)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            run.flooded = flood(child.port, end);
        });
    go = true;
    // The program's CPU is taken over the measured time only: a Python program's start-up, the
    // connections and the first requests fall in the warm-up.
    std::this_thread::sleep_until(measureFrom);
    const auto cpuFrom = cpuTime(child.pid);
    std::this_thread::sleep_until(end);
    const auto cpuTo = cpuTime(child.pid);
    run.residentKb = residentKb(child.pid);
    for (auto& t : threads)
        t.join();
    stopChild(child);
    if (cpuFrom && cpuTo)
        run.cpuSeconds = std::chrono::duration<double>(*cpuTo - *cpuFrom).count();
    return run;
}

struct Summary {
    std::size_t replies = 0;
    double rate = 0;
    double p50Low = 0, p50High = 0, p99Low = 0, p99High = 0;
};

Summary summarise(const Run& run, std::optional<int> leaveOut) {
    Summary s;
    s.p50Low = s.p99Low = 1e9;
    for (const auto& f : run.clients) {
        if (leaveOut && f.unit == *leaveOut)
            continue;
        s.replies += f.latencyMs.size();
        const double p50 = percentile(f.latencyMs, 0.50);
        const double p99 = percentile(f.latencyMs, 0.99);
        s.p50Low = std::min(s.p50Low, p50);
        s.p50High = std::max(s.p50High, p50);
        s.p99Low = std::min(s.p99Low, p99);
        s.p99High = std::max(s.p99High, p99);
    }
    s.rate = static_cast<double>(s.replies) / run.seconds;
    return s;
}

double msOf(std::chrono::nanoseconds d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// What several runs of a program with the same clients add up to.
void addUp(std::optional<Run>& total, const Run& run) {
    if (!total) {
        total = run;
        return;
    }
    for (std::size_t i = 0; i < run.clients.size() && i < total->clients.size(); ++i) {
        auto& into = total->clients[i];
        into.latencyMs.insert(into.latencyMs.end(), run.clients[i].latencyMs.begin(),
                              run.clients[i].latencyMs.end());
        into.exceptions += run.clients[i].exceptions;
    }
    total->seconds += run.seconds;
    total->cpuSeconds =
        total->cpuSeconds >= 0 && run.cpuSeconds >= 0 ? total->cpuSeconds + run.cpuSeconds : -1;
    total->residentKb = std::max(total->residentKb, run.residentKb);
    total->flooded += run.flooded;
}

// Ours and the peer take turns, `rounds` runs each of `seconds` (which goes first alternates), so
// that what else the machine does then falls on both alike. Both programs' totals.
std::array<std::optional<Run>, 2> inTurns(const std::string& device, int clients, bool withFlood,
                                          double seconds, int rounds, bool withPeer) {
    std::array<std::optional<Run>, 2> totals;
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const Program program = (round + turn) % 2 == 0 ? Program::Ours : Program::Peer;
            if (program == Program::Peer && !withPeer)
                continue;
            if (const auto run = runClients(program, device, clients, withFlood, seconds))
                addUp(totals[program == Program::Ours ? 0 : 1], *run);
        }
    return totals;
}

void comparePolling(const std::string& device, int clients, double seconds, int rounds,
                    std::chrono::nanoseconds wireBound, bool withPeer) {
    const auto totals = inTurns(device, clients, false, seconds, rounds, withPeer);
    double cpuPerRequest[2] = {0, 0};
    for (const Program program : {Program::Ours, Program::Peer}) {
        const auto& run = totals[program == Program::Ours ? 0 : 1];
        if (!run)
            continue;
        const Summary s = summarise(*run, std::nullopt);
        std::size_t requests = s.replies;
        for (const auto& f : run->clients)
            requests += static_cast<std::size_t>(f.exceptions);
        const double boundRate = 1000.0 / msOf(wireBound);
        const double cpu = run->cpuSeconds >= 0 && requests > 0
                               ? run->cpuSeconds / static_cast<double>(requests)
                               : 0;
        cpuPerRequest[program == Program::Ours ? 0 : 1] = cpu;
        std::printf("%2d client%s %-15s %6.1f/s  busy %.3f  p50 %6.2f-%6.2f ms  p99 %6.2f-%6.2f ms"
                    "  CPU %5.1f us/request (%.1f%% of a core)  RSS %ld kB\n",
                    clients, clients == 1 ? " " : "s", nameOf(program), s.rate, s.rate / boundRate,
                    s.p50Low, s.p50High, s.p99Low, s.p99High, cpu * 1e6,
                    100.0 * run->cpuSeconds / run->seconds, run->residentKb);
    }
    if (cpuPerRequest[0] > 0 && cpuPerRequest[1] > 0)
        std::printf("           CPU per request, ours / pymodbus: %.2fx\n",
                    cpuPerRequest[0] / cpuPerRequest[1]);
}

// A bystander's latency alone and with a flood beside it.
void compareFlood(const std::string& device, double seconds, int rounds, bool withPeer) {
    const auto quiet = inTurns(device, 1, false, seconds, rounds, withPeer);
    const auto flooded = inTurns(device, 1, true, seconds, rounds, withPeer);
    for (const Program program : {Program::Ours, Program::Peer}) {
        const std::size_t at = program == Program::Ours ? 0 : 1;
        if (!quiet[at] || !flooded[at])
            continue;
        const Summary q = summarise(*quiet[at], std::nullopt);
        const Summary f = summarise(*flooded[at], std::nullopt);
        std::printf("bystander  %-15s quiet p50 %.2f ms p99 %.2f ms; beside a flood of %.0f/s "
                    "p50 %.2f ms p99 %.2f ms: p99 %.2fx (CPU %.1f%% of a core)\n",
                    nameOf(program), q.p50Low, q.p99Low,
                    static_cast<double>(flooded[at]->flooded) / flooded[at]->seconds, f.p50Low,
                    f.p99Low, q.p99Low > 0 ? f.p99Low / q.p99Low : 0,
                    100.0 * flooded[at]->cpuSeconds / flooded[at]->seconds);
    }
}

void silentUnit(const std::string& device, zarvell::sim::Simulator& sim, int clients,
                double seconds, std::chrono::nanoseconds wireBound) {
    sim.injectFault(kSilentUnit, zarvell::sim::FaultPlan{zarvell::sim::Fault::NoReply, -1, 0, 0});
    const auto silentBefore = sim.requestsReceived(kSilentUnit);
    const auto run = runClients(Program::Ours, device, clients, false, seconds);
    const auto silentCost = sim.requestsReceived(kSilentUnit) - silentBefore;
    sim.injectFault(kSilentUnit, zarvell::sim::FaultPlan{});
    if (!run)
        return;
    const Summary s = summarise(*run, kSilentUnit);
    const double boundMs = msOf(wireBound);
    const double boundRate = 1000.0 / boundMs;
    const int answering = std::max(1, clients - clients / 3);
    std::printf("%2d clients, unit 5 silent: %6.1f replies/s (line busy %.2f), %.3fx the bound per "
                "request; p50 %.2f-%.2f ms (%.3fx the bound per request), p99 %.2f-%.2f ms\n",
                clients, s.rate, s.rate / boundRate, s.rate > 0 ? (1000.0 / s.rate) / boundMs : 0,
                s.p50Low, s.p50High, s.p50Low / boundMs / answering, s.p99Low, s.p99High);
    int answeredFor = 0;
    for (const auto& f : run->clients)
        if (f.unit == kSilentUnit)
            answeredFor += f.exceptions;
    std::printf("    unit 5: %llu exchanges on the line in %.1f s (3 misses, then one probe per "
                "back-off period); %d requests answered with exception 11\n",
                static_cast<unsigned long long>(silentCost),
                run->seconds + std::chrono::duration<double>(kWarmUp).count(), answeredFor);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool withPeer = std::find(args.begin(), args.end(), "--no-peer") == args.end();
    std::erase(args, "--no-peer");
    int rounds = 3;
    if (const auto it = std::find(args.begin(), args.end(), "--rounds");
        it != args.end() && it + 1 != args.end()) {
        rounds = std::max(1, std::atoi((it + 1)->c_str()));
        args.erase(it, it + 2);
    }
    const double seconds = !args.empty() ? std::atof(args[0].c_str()) : 1.0; // per run
    const double silentSeconds = args.size() > 1 ? std::atof(args[1].c_str()) : 6.0;
    // The simulator's pacing is the reference line: its waits should end when it says.
    (void)prctl(PR_SET_TIMERSLACK, 1UL);
    zarvell::sim::Config config;
    config.unit = kUnits[0];
    config.moreUnits.assign(kUnits.begin() + 1, kUnits.end());
    config.baud = kBaud;
    config.pace = true;
    zarvell::sim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-gateway: %s\n", error.c_str());
        return 1;
    }
    // Read 8 coils: request PDU 5 bytes, reply PDU 3; each frame adds unit id and CRC. On the
    // wire: the request, the silence before the reply, the reply, the silence before the next.
    const auto timing = protocol::lineTiming({kBaud, 'N', 8, 1});
    const auto wireBound = timing.bytes(5 + 3 + 3 + 3) + 2 * timing.frameGap;
    std::printf("paced simulator at %d 8N1, units 2, 3, 5; read 8 coils; wire bound %.3f ms per "
                "request; ours and pymodbus in turns, %d runs each of %.1f s after %.1f s of "
                "warm-up; CPU: user + system of the program, all threads\n",
                kBaud, msOf(wireBound), rounds, seconds,
                std::chrono::duration<double>(kWarmUp).count());
    for (const int clients : {1, 4, 16})
        comparePolling(sim.devicePath(), clients, seconds, rounds, wireBound, withPeer);
    compareFlood(sim.devicePath(), seconds, rounds, withPeer);
    for (const int clients : {3, 4, 16})
        silentUnit(sim.devicePath(), sim, clients, silentSeconds, wireBound);
    sim.stop();
    return 0;
}
