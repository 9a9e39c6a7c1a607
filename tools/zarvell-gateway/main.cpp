// SPDX-License-Identifier: MIT
// zarvell-gateway: one serial line served to many Modbus TCP clients.
#include "DescriptorLimit.h"
#include "GatewayOptions.h"
#include "LineWorker.h"
#include "Metrics.h"
#include "RequestQueue.h"
#include "Server.h"

#include <qelsdk/ErrorLog.h>
#include <service/Log.h>
#include <service/Signals.h>

#include <csignal>
#include <iostream>
#include <thread>

#include <sys/prctl.h>

namespace {

using service::Severity;

std::string logMetrics() {
    const service::LogCounts counts = service::logCounts();
    return "# HELP zarvell_gateway_log_lines_total Lines written to standard error.\n"
           "# TYPE zarvell_gateway_log_lines_total counter\n"
           "zarvell_gateway_log_lines_total " +
           std::to_string(counts.written) +
           "\n# HELP zarvell_gateway_log_lines_dropped_total Lines that could not be written at "
           "once (standard error full), counted instead.\n"
           "# TYPE zarvell_gateway_log_lines_dropped_total counter\n"
           "zarvell_gateway_log_lines_dropped_total " +
           std::to_string(counts.dropped) +
           "\n# HELP zarvell_gateway_log_lines_suppressed_total Repeats summarised instead of "
           "written.\n"
           "# TYPE zarvell_gateway_log_lines_suppressed_total counter\n"
           "zarvell_gateway_log_lines_suppressed_total " +
           std::to_string(counts.suppressed) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    using namespace zarvell::gateway;
    service::startLog("zarvell-gateway");
    // The library's own lines (a failed call, traced frames) go the same way: a write of theirs
    // to a full standard error would hold the line's thread just as well.
    qelsdk::setLogSink([](std::string_view text) { service::log(Severity::Warning, text); });
    const ParsedOptions parsed =
        parseGatewayOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.status == 0 ? std::cout : std::cerr) << parsed.text << "\n";
        return parsed.status;
    }
    const GatewayOptions& options = *parsed.options;
    // Every client holds a descriptor: a limit below what --max-clients needs would leave
    // connections hanging in the listener's queue.
    if (const auto refusal = fitDescriptorLimit(options.server.maxClients)) {
        std::cerr << "zarvell-gateway: " << *refusal << "\n";
        return 2;
    }
    // The line's silences are a few hundred microseconds at high rates; the kernel's default
    // slack of 50 us on every timed wait would stretch each exchange by several of them.
    prctl(PR_SET_TIMERSLACK, 1UL);

    // The signals are read from a descriptor in the network loop; blocked before any thread
    // starts, so that none of them takes one. SIGHUP opens the line again and reloads the TLS
    // material.
    service::SignalWatch signals(service::Signal::Reload);
    (void)std::signal(SIGPIPE, SIG_IGN);
    if (!signals.ok()) {
        service::logEach(Severity::Error, "cannot watch for signals");
        service::flushLog(std::chrono::milliseconds(500));
        return 1;
    }

    Metrics metrics;
    metrics.setExtra(logMetrics);
    RequestQueue queue(options.queueLimit);
    LineWorker line(options.line, options.linePolicy, options.health, queue, metrics);
    if (!line.open())
        service::logEach(Severity::Warning,
                         options.line.port + ": " + line.description() + "; trying again");
    Server server(options.server, queue, metrics);
    std::string error;
    std::unique_ptr<TlsContext> tls;
    if (options.tls) {
        tls = std::make_unique<TlsContext>(*options.tls);
        if (!tls->load(&error)) {
            service::logEach(Severity::Error, error);
            service::flushLog(std::chrono::milliseconds(500));
            return 1;
        }
        service::logEach(Severity::Info, "TLS certificate valid until " + tls->expiry() +
                                             (options.tls->roles.empty()
                                                  ? "; no --roles: every trusted certificate "
                                                    "may make every request"
                                                  : ""));
    }
    if (!server.listen(options.listen, options.metrics, std::move(tls), &error)) {
        service::logEach(Severity::Error, error);
        service::flushLog(std::chrono::milliseconds(500));
        return 1;
    }
    if (const auto at = server.metricsAddress())
        service::logEach(Severity::Info, "metrics on " + tcpUrl(*at) + "/metrics");
    std::string where;
    for (const ListenAddress& each : server.modbusAddresses())
        where += (where.empty() ? "" : " and ") + listenUrl(each);
    std::cout << "zarvell-gateway: " << options.line.port << " (" << line.description() << ") on "
              << where << std::endl;

    std::thread lineThread([&line] { line.run(); });
    // SIGHUP: the line opened again, and the TLS files and roles read again.
    server.run(signals, [&line, &server] {
        line.reopen();
        server.reloadTls();
    });
    queue.stop();
    lineThread.join();
    service::logEach(Severity::Info, "stopped");
    service::flushLog(std::chrono::milliseconds(500));
    return 0;
}
