// SPDX-License-Identifier: MIT
// zarvell-gateway: one serial line served to many Modbus TCP clients.
#include "GatewayOptions.h"
#include "LineWorker.h"
#include "Log.h"
#include "Metrics.h"
#include "RequestQueue.h"
#include "Server.h"

#include <csignal>
#include <pthread.h>
#include <iostream>
#include <thread>

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace gateway;
    const ParsedOptions parsed =
        parseGatewayOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.status == 0 ? std::cout : std::cerr) << parsed.text << "\n";
        return parsed.status;
    }
    const GatewayOptions& options = *parsed.options;
    // The line's silences are a few hundred microseconds at high rates; the kernel's default
    // slack of 50 us on every timed wait would stretch each exchange by several of them.
    prctl(PR_SET_TIMERSLACK, 1UL);

    // The stop signals are read from a descriptor in the network loop; blocked before any thread
    // starts, so that none of them takes one.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    (void)std::signal(SIGPIPE, SIG_IGN);
    const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd < 0) {
        logLine("cannot watch for signals");
        return 1;
    }

    Metrics metrics;
    RequestQueue queue(options.queueLimit);
    LineWorker line(options.line, options.linePolicy, options.health, queue, metrics);
    if (!line.open())
        logLine(options.line.port + ": " + line.description() + "; trying again");
    Server server(options.server, queue, metrics);
    std::string error;
    if (!server.listen(options.listen, options.metrics, &error)) {
        logLine(error);
        return 1;
    }
    if (const auto at = server.metricsAddress())
        logLine("metrics on " + tcpUrl(*at) + "/metrics");
    std::cout << "zarvell-gateway: " << options.line.port << " (" << line.description() << ") on "
              << tcpUrl(server.modbusAddress()) << std::endl;

    std::thread lineThread([&line] { line.run(); });
    server.run(stopFd);
    queue.stop();
    lineThread.join();
    close(stopFd);
    logLine("stopped");
    return 0;
}
