// SPDX-License-Identifier: MIT
// bench-bridge: one zarvell-bridge polling many simulated modules over Modbus TCP and publishing
// them to a mosquitto of its own. Prints the bridge's CPU (share of one core), its resident memory
// over the run, and the latency from an input change at a simulator to its event at a
// subscriber (p50, p99). Then, one at a time, DO writes to one module at QoS 1 and at QoS 0: the
// time from the command's publish to its answer, beside the same write and read-back made
// straight to a simulator through the library (the module's own exchanges).
//
// With --sparkplug the bridge is a Sparkplug B edge node and the subscriber a host: the latency is
// from the change to the DDATA that carries it (the commands are left out).
//
//   bench-bridge [--modules 100] [--interval-ms 100] [--duration-s 600] [--changes-per-s 10]
//                [--commands 200] [--sparkplug]
#include "sparkplug/sparkplug_b.pb.h"

#include "qelsdk/Session.h"

#include <QELSDK.h>

#include <diosim/Simulator.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <random>
#include <vector>

// Handed to posix_spawn below, so that the broker and the bridge inherit this process's
// environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Binds to port 0, so that the system picks an unused port, and reads the choice back with
// getsockname. The socket is closed again because mosquitto has to bind the port itself. Returns 0
// if the bind or the lookup fails.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Starts args[0] with stdin from /dev/null and with stdout and stderr going to one log file.
// posix_spawn does not search PATH, so args[0] has to be a path. Returns -1 if the process could
// not be started; otherwise the caller has to reap the pid with waitpid.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dup2 has to follow the open of descriptor 1: file actions run in the order they were
    // added.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // argv needs writable strings, and its pointers lead into this copy, which therefore has to
    // stay unchanged until posix_spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // split into fields starts after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    // Fields from the state on: utime is the 12th after it, stime the 13th.
    if (fields.size() < 13)
        return -1;
    // The kernel counts in clock ticks: with 100 ticks per second, a utime of 250 and an stime of
    // 50 give 3.0 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// Reads the number after "VmRSS:"; atol skips the blanks before it and stops at the unit. Returns
// -1 when no such line can be read, for example because the process is gone.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// An input change whose event has not arrived yet. A module has at most one: a newer change to the
// same module overwrites it, and the older one is then neither measured nor counted as missing.
struct Pending {
    Clock::time_point changedAt;
    bool rising = false;
};

// Shared by the main thread, which enters changes, and mosquitto's network thread, which matches
// events to them in onMessage. The mutex guards pending and ms; events is atomic because it is
// counted outside the lock.
struct Latencies {
    std::mutex mutex;
    std::map<std::string, Pending> pending; // by module name
    std::vector<double> ms;
    std::atomic<long> events{0};
};

void onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    const auto now = Clock::now();
    auto& latencies = *static_cast<Latencies*>(self);
    ++latencies.events;
    const std::string topic = message->topic;
    // zarvell/<module>/event
    const auto first = topic.find('/');
    const auto last = topic.rfind('/');
    if (first == std::string::npos || last <= first)
        return;
    const std::string module = topic.substr(first + 1, last - first - 1);
    const auto* text = static_cast<const char*>(message->payload);
    const auto value = nlohmann::json::parse(text, text + message->payloadlen, nullptr, false);
    if (!value.is_object() || !value.contains("edge") || !value["edge"].is_string())
        return;
    const bool rising = value["edge"].get<std::string>() == "rising";
    const std::lock_guard lock(latencies.mutex);
    const auto found = latencies.pending.find(module);
    if (found == latencies.pending.end() || found->second.rising != rising)
        return;
    latencies.ms.push_back(
        std::chrono::duration<double, std::milli>(now - found->second.changedAt).count());
    latencies.pending.erase(found);
}

// The host's side: the alias of DI/0 learnt from each DBIRTH, its value from each DDATA.
struct Host {
    Latencies* latencies = nullptr;
    std::mutex mutex;
    std::map<std::string, std::uint64_t> di0; // alias by device
};

void onSparkplug(mosquitto*, void* self, const mosquitto_message* message) {
    const auto now = Clock::now();
    auto& host = *static_cast<Host*>(self);
    auto& latencies = *host.latencies;
    ++latencies.events;
    const std::string topic = message->topic;
    const std::string device = topic.substr(topic.rfind('/') + 1);
    zarvell::bridge::sparkplug::pb::Payload payload;
    if (!payload.ParseFromArray(message->payload, message->payloadlen))
        return;
    if (topic.find("/DBIRTH/") != std::string::npos) {
        for (const auto& metric : payload.metrics())
            if (metric.name() == "DI/0") {
                const std::lock_guard lock(host.mutex);
                host.di0[device] = metric.alias();
            }
        return;
    }
    if (topic.find("/DDATA/") == std::string::npos)
        return;
    std::optional<std::uint64_t> alias;
    {
        const std::lock_guard lock(host.mutex);
        if (const auto found = host.di0.find(device); found != host.di0.end())
            alias = found->second;
    }
    for (const auto& metric : payload.metrics()) {
        if (!alias || metric.alias() != *alias || !metric.has_boolean_value())
            continue;
        const std::lock_guard lock(latencies.mutex);
        const auto found = latencies.pending.find(device);
        if (found == latencies.pending.end() || found->second.rising != metric.boolean_value())
            continue;
        latencies.ms.push_back(
            std::chrono::duration<double, std::milli>(now - found->second.changedAt).count());
        latencies.pending.erase(found);
    }
}

// Takes the values by copy, so that sorting leaves the caller's order alone. The index is rounded
// down: with 200 values, p = 0.99 gives 0.99 * 199 = 197.01, so index 197; p = 1.0 gives the
// maximum.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[index];
}

// A client that sends DO writes with a response topic and waits for each answer.
struct Commander {
    std::mutex mutex;
    std::condition_variable answered;
    std::string waitingFor; // the correlation data of the command under way
    bool got = false;
};

void onAnswer(mosquitto*, void* self, const mosquitto_message*, const mosquitto_property* props) {
    auto& commander = *static_cast<Commander*>(self);
    void* data = nullptr;
    std::uint16_t length = 0;
    if (!mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length, false))
        return;
    const std::string correlation(static_cast<const char*>(data), length);
    std::free(data);
    const std::lock_guard lock(commander.mutex);
    if (correlation == commander.waitingFor) {
        commander.got = true;
        commander.answered.notify_all();
    }
}

// Milliseconds from each command's publish to its answer; a command unanswered in 5 s counts as
// 5000 ms.
std::vector<double> commandLatencies(mosquitto* client, Commander& commander, int qos, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const std::string correlation = "q" + std::to_string(qos) + "-" + std::to_string(i);
        const std::string value = (i % 2) ? "a5" : "5a";
        mosquitto_property* props = nullptr;
        (void)mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, "bench/answers");
        (void)mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                            static_cast<std::uint16_t>(correlation.size()));
        std::unique_lock lock(commander.mutex);
        commander.waitingFor = correlation;
        commander.got = false;
        lock.unlock();
        const auto sent = Clock::now();
        (void)mosquitto_publish_v5(client, nullptr, "zarvell/m0/do/set",
                                   static_cast<int>(value.size()), value.data(), qos, false, props);
        mosquitto_property_free_all(&props);
        lock.lock();
        const bool got = commander.answered.wait_for(lock, std::chrono::seconds(5),
                                                     [&] { return commander.got; });
        ms.push_back(got ? std::chrono::duration<double, std::milli>(Clock::now() - sent).count()
                         : 5000.0);
    }
    return ms;
}

// The same write and read-back straight to a simulator of its own, through the library.
std::vector<double> moduleExchanges(int count) {
    zarvell::sim::Config config;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.listen = "tcp://127.0.0.1:0";
    zarvell::sim::Simulator sim(config);
    std::string error;
    std::vector<double> ms;
    if (!sim.start(&error))
        return ms;
    auto session = qelsdk::Session::open(qelsdk::LineSettings{
        {9600, 'N', 8, 1}, "tcp://127.0.0.1:" + std::to_string(sim.listenPort())});
    if (!session)
        return ms;
    const std::int32_t address = MODULE_ADDRESS_FLAG | 1;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        (void)session->module().writeDo(address, 8, (i % 2) ? 0xa5u : 0x5au);
        (void)session->module().readDio(address, 0, 8);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

// The first match wins. The loop stops one short of the last argument, so a name without a value
// after it yields the fallback; a value that is not a number yields 0.
int intOption(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int modules = intOption(argc, argv, "--modules", 100);
    const int intervalMs = intOption(argc, argv, "--interval-ms", 100);
    const int durationS = intOption(argc, argv, "--duration-s", 600);
    const int changesPerS = std::max(1, intOption(argc, argv, "--changes-per-s", 10));
    bool sparkplug = false;
    for (int i = 1; i < argc; ++i)
        sparkplug = sparkplug || std::strcmp(argv[i], "--sparkplug") == 0;
    const int commands = sparkplug ? 0 : std::max(0, intOption(argc, argv, "--commands", 200));
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-bridge-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());

    const int brokerPort = freeLoopbackPort();
    std::ofstream(folder / "mosquitto.conf")
        << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\nset_tcp_nodelay true\n"
        << (::geteuid() == 0 ? "user root\n" : "");
    const pid_t broker = spawn({"/usr/sbin/mosquitto", "-c", (folder / "mosquitto.conf").string()},
                               (folder / "mosquitto.log").string());

    std::vector<std::unique_ptr<zarvell::sim::Simulator>> sims;
    std::string config = "[mqtt]\nurl = \"mqtt://127.0.0.1:" + std::to_string(brokerPort) +
                         "\"\nclient-id = \"bench\"\n";
    if (sparkplug)
        config += "\n[sparkplug]\ngroup-id = \"bench\"\nedge-node-id = \"bench\"\n";
    for (int i = 0; i < modules; ++i) {
        zarvell::sim::Config sim;
        sim.inputs = zarvell::sim::InputMode::Fixed;
        sim.listen = "tcp://127.0.0.1:0";
        sims.push_back(std::make_unique<zarvell::sim::Simulator>(sim));
        std::string error;
        if (!sims.back()->start(&error)) {
            (void)std::fprintf(stderr, "bench-bridge: simulator: %s\n", error.c_str());
            return 1;
        }
        config += "\n[[module]]\nname = \"m" + std::to_string(i) +
                  "\"\nport = \"tcp://127.0.0.1:" + std::to_string(sims.back()->listenPort()) +
                  "\"\ninterval-ms = " + std::to_string(intervalMs) + "\n";
    }
    std::ofstream(folder / "bridge.toml") << config;

    mosquitto_lib_init();
    Latencies latencies;
    Host host;
    host.latencies = &latencies;
    mosquitto* subscriber = sparkplug ? mosquitto_new("bench-subscriber", true, &host)
                                      : mosquitto_new("bench-subscriber", true, &latencies);
    mosquitto_message_callback_set(subscriber, sparkplug ? onSparkplug : onMessage);
    const auto connectBy = Clock::now() + std::chrono::seconds(10);
    // The broker takes a moment to listen: try until it does.
    while (mosquitto_connect(subscriber, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS) {
        if (Clock::now() > connectBy) {
            (void)std::fprintf(stderr, "bench-bridge: the broker did not come up\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    mosquitto_subscribe(subscriber, nullptr, sparkplug ? "spBv1.0/bench/#" : "zarvell/+/event", 1);
    mosquitto_loop_start(subscriber);

    const pid_t bridge = spawn({ZARVELL_BRIDGE_PATH, "--config", (folder / "bridge.toml").string()},
                               (folder / "bridge.log").string());
    // Let every module be read once before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    std::printf("bench-bridge: %s, %d modules over Modbus TCP at %d ms, %d input changes/s, %d s\n",
                sparkplug ? "Sparkplug B" : "JSON", modules, intervalMs, changesPerS, durationS);
    const double cpuStart = cpuSeconds(bridge);
    const auto start = Clock::now();
    long rssFirst = residentKb(bridge), rssMax = rssFirst;
    std::printf("  t=%4ds  RSS %ld kB\n", 0, rssFirst);
    (void)std::fflush(stdout);
    const auto period = std::chrono::microseconds(1000000 / changesPerS);
    auto next = start;
    int turn = 0;
    auto nextSample = start + std::chrono::seconds(60);
    std::vector<bool> on(static_cast<std::size_t>(modules), false);
    // Each change at a random point of its slot, so that changes fall anywhere between two polls.
    std::mt19937 random(19);
    std::uniform_int_distribution<long> jitter(0, static_cast<long>(period.count()) - 1);
    while (Clock::now() - start < std::chrono::seconds(durationS)) {
        std::this_thread::sleep_until(next + std::chrono::microseconds(jitter(random)));
        next += period;
        const auto index = static_cast<std::size_t>(turn++ % modules);
        {
            const std::lock_guard lock(latencies.mutex);
            on[index] = !on[index];
            latencies.pending["m" + std::to_string(index)] = {Clock::now(), on[index]};
        }
        sims[index]->setInputs(on[index] ? 1u : 0u);
        if (Clock::now() >= nextSample) {
            const long rss = residentKb(bridge);
            rssMax = std::max(rssMax, rss);
            std::printf(
                "  t=%4llds  RSS %ld kB\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()),
                rss);
            (void)std::fflush(stdout);
            nextSample += std::chrono::seconds(60);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds(bridge) - cpuStart;
    const long rssLast = residentKb(bridge);
    rssMax = std::max(rssMax, rssLast);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last events
    std::vector<double> ms;
    std::size_t missing = 0;
    {
        const std::lock_guard lock(latencies.mutex);
        ms = latencies.ms;
        missing = latencies.pending.size();
    }
    std::printf("  bridge CPU: %.1f %% of one core (%.1f s in %.0f s)\n", 100.0 * cpu / wall, cpu,
                wall);
    std::printf("  bridge RSS: %ld kB at the start, %ld kB at the end, %ld kB at most\n", rssFirst,
                rssLast, rssMax);
    const char* what = sparkplug ? "DDATA" : "event";
    std::printf("  change -> %s: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu changes, %zu without "
                "one at the end)\n",
                what, percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), ms.size(),
                missing);
    std::printf("  events received: %ld\n", latencies.events.load());

    if (commands > 0) {
        Commander commander;
        mosquitto* client = mosquitto_new("bench-commander", true, &commander);
        (void)mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        (void)mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_v5_callback_set(client, onAnswer);
        if (mosquitto_connect(client, "127.0.0.1", brokerPort, 30) == MOSQ_ERR_SUCCESS) {
            (void)mosquitto_subscribe(client, nullptr, "bench/answers", 1);
            (void)mosquitto_loop_start(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the subscription
            const std::vector<double> own = moduleExchanges(commands);
            std::printf("  the module's own write and read-back: p50 %.2f ms, p99 %.2f ms\n",
                        percentile(own, 0.5), percentile(own, 0.99));
            for (const int qos : {1, 0}) {
                const std::vector<double> answers =
                    commandLatencies(client, commander, qos, commands);
                std::printf("  command -> answer at QoS %d: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                            "(%d commands)\n",
                            qos, percentile(answers, 0.5), percentile(answers, 0.99),
                            percentile(answers, 1.0), commands);
            }
            (void)mosquitto_disconnect(client);
            (void)mosquitto_loop_stop(client, true);
        }
        mosquitto_destroy(client);
    }

    kill(bridge, SIGTERM);
    waitpid(bridge, nullptr, 0);
    mosquitto_loop_stop(subscriber, true);
    mosquitto_destroy(subscriber);
    mosquitto_lib_cleanup();
    kill(broker, SIGTERM);
    waitpid(broker, nullptr, 0);
    sims.clear();
    std::filesystem::remove_all(folder);
    return 0;
}
