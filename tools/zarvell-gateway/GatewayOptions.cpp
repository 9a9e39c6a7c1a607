// SPDX-License-Identifier: MIT
#include "GatewayOptions.h"

#include "cli/LineOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace gateway {

namespace {

const char* const kDescription =
    "Owns one serial line and serves it to any number of Modbus TCP clients at once: each\n"
    "request goes to the unit its MBAP unit id names, one at a time, round robin between\n"
    "clients. A unit that stops answering is answered for (exception 11) instead of holding the\n"
    "line. Clients are taken from loopback addresses only, unless --allow names others.";

CLI::Validator urlCheck() {
    return CLI::Validator(
        [](const std::string& v) -> std::string {
            std::string why;
            return parseTcpUrl(v, &why) ? "" : why;
        },
        "tcp://ADDR:PORT");
}

// systemd's %I of an instance made with systemd-escape --path (/dev/serial/by-id/...) is the
// path without its leading slash; no port name under /dev begins with dev/.
std::string instancePort(std::string port) {
    if (port.starts_with("dev/"))
        port.insert(0, "/");
    return port;
}

} // namespace

ParsedOptions parseGatewayOptions(const std::vector<std::string>& args) {
    CLI::App app(kDescription, "zarvell-gateway");
    app.option_defaults()->always_capture_default();
    GatewayOptions o;
    std::string listen;
    std::string metrics;
    std::vector<std::string> allow;
    cli::LineOptions lineOptions;
    long long backoffMs = o.health.backoff.count();
    long long backoffMaxMs = o.health.backoffMax.count();
    long long reopenMs = o.linePolicy.reopenEvery.count();
    long long turnaroundMs = o.linePolicy.turnaround.count() / 1000;
    long long stallMs = o.server.requestStall.count();
    long long idleSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(o.server.idleTimeout).count();

    app.add_option("--port", o.line.port,
                   "the line: COMn, a port-file alias or a device path, with what the port file "
                   "says about it (device, RS-485, echo, response timeout, retries)")
        ->required()
        ->type_name("PORT");
    cli::addLineOptions(app, lineOptions, cli::kAllLineOptions, app.option_defaults()->get_group());
    app.add_option("--listen", listen,
                   "where Modbus TCP clients connect: tcp://ADDR:PORT, ADDR numeric, PORT 0 "
                   "picks a free one")
        ->required()
        ->type_name("URL")
        ->check(urlCheck());
    app.add_option("--metrics", metrics,
                   "serve /metrics (Prometheus text format) over HTTP on tcp://ADDR:PORT")
        ->type_name("URL")
        ->check(urlCheck());
    app.add_option("--allow", allow,
                   "also take clients from this address range (repeatable); loopback always")
        ->type_name("CIDR")
        ->check(CLI::Validator(
            [](const std::string& v) -> std::string {
                std::string why;
                return parseAddressRange(v, &why) ? "" : why;
            },
            "CIDR"));
    app.add_option("--max-clients", o.server.maxClients, "connections taken at once")
        ->check(CLI::Range(1, 4096));
    app.add_option("--queue", o.queueLimit,
                   "requests one client may have outstanding; beyond, exception 6")
        ->check(CLI::Range(1, 1024));
    app.add_option("--absent-after", o.health.missesToAbsent,
                   "misses in a row after which a unit is absent")
        ->check(CLI::Range(1, 100));
    app.add_option("--backoff-ms", backoffMs,
                   "how long an absent unit is answered for before a probe (doubling)")
        ->check(CLI::Range(1LL, 3'600'000LL));
    app.add_option("--backoff-max-ms", backoffMaxMs, "the longest back-off")
        ->check(CLI::Range(1LL, 3'600'000LL));
    app.add_option("--reopen-ms", reopenMs, "how often a lost line is tried again")
        ->check(CLI::Range(1LL, 600'000LL));
    app.add_option("--turnaround-ms", turnaroundMs, "the line kept quiet after a broadcast")
        ->check(CLI::Range(0LL, 10'000LL));
    app.add_option("--request-timeout-ms", stallMs,
                   "a client whose request stays half-sent this long is disconnected")
        ->check(CLI::Range(1LL, 3'600'000LL));
    app.add_option("--idle-timeout", idleSeconds,
                   "a client that sends nothing this many seconds is disconnected (0: never); "
                   "when every slot is taken, the one silent longest makes room for a new one")
        ->type_name("SECONDS")
        ->check(CLI::Range(0LL, 86'400LL));
    app.set_help_flag("--help", "this text");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {std::nullopt, 0, app.help()};
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, 2,
                std::string("zarvell-gateway: ") + e.what() + "\nTry 'zarvell-gateway --help'."};
    }
    static_cast<protocol::LineSettings&>(o.line) =
        static_cast<const protocol::LineSettings&>(lineOptions);
    o.line.parityNamed = lineOptions.parityGiven;
    o.line.stopBitsNamed = lineOptions.stopBitsGiven;
    o.line.port = instancePort(o.line.port);
    o.listen = *parseTcpUrl(listen, nullptr);
    if (!metrics.empty())
        o.metrics = parseTcpUrl(metrics, nullptr);
    for (const std::string& range : allow)
        o.server.allow.push_back(*parseAddressRange(range, nullptr));
    o.health.backoff = std::chrono::milliseconds(backoffMs);
    o.health.backoffMax = std::chrono::milliseconds(std::max(backoffMs, backoffMaxMs));
    o.linePolicy.reopenEvery = std::chrono::milliseconds(reopenMs);
    o.linePolicy.turnaround = std::chrono::milliseconds(turnaroundMs);
    o.server.requestStall = std::chrono::milliseconds(stallMs);
    o.server.idleTimeout = std::chrono::seconds(idleSeconds);
    return {std::move(o), 0, {}};
}

} // namespace gateway
