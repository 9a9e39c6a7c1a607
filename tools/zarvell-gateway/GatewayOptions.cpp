// SPDX-License-Identifier: MIT
#include "GatewayOptions.h"

#include "cli/LineOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace zarvell::gateway {

namespace {

const char* const kDescription =
    "Owns one serial line and serves it to any number of Modbus TCP clients at once: each\n"
    "request goes to the unit its MBAP unit id names, one at a time, round robin between\n"
    "clients. A unit that stops answering is answered for (exception 11) instead of holding the\n"
    "line. Clients are taken from loopback addresses only, unless --allow names others.\n"
    "On an mbaps:// listener (Modbus over TLS) only clients with a certificate signed by\n"
    "--client-ca get in, each with the rights --roles gives its certificate's role.";

CLI::Validator listenCheck() {
    return CLI::Validator(
        [](const std::string& v) -> std::string {
            std::string why;
            return parseListenUrl(v, &why) ? "" : why;
        },
        "URL");
}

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
    std::vector<std::string> listen;
    std::string metrics;
    TlsFiles tls;
    long long handshakeMs = o.server.handshakeTimeout.count();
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
                   "where Modbus TCP clients connect: tcp://ADDR:PORT, or mbaps://ADDR[:PORT] "
                   "for Modbus over TLS (port 802 by default); ADDR numeric, PORT 0 picks a "
                   "free one; repeatable")
        ->required()
        ->type_name("URL")
        ->check(listenCheck());
    const std::string secure = "Modbus over TLS (mbaps://)";
    app.add_option("--cert", tls.cert,
                   "the gateway's certificate, PEM (its CA chain may follow it in the file)")
        ->type_name("FILE")
        ->group(secure);
    app.add_option("--key", tls.key, "its private key, PEM, readable by no other user")
        ->type_name("FILE")
        ->group(secure);
    app.add_option("--client-ca", tls.clientCa,
                   "the CA certificates (PEM) whose client certificates are let in")
        ->type_name("FILE")
        ->group(secure);
    app.add_option("--crl", tls.crl, "revoked client certificates (PEM CRL of --client-ca)")
        ->type_name("FILE")
        ->group(secure);
    app.add_option("--roles", tls.roles,
                   "what each certificate role may do (TOML); without it every trusted "
                   "certificate may make every request")
        ->type_name("FILE")
        ->group(secure);
    app.add_option("--handshake-timeout-ms", handshakeMs,
                   "a client whose TLS handshake is not done this long is disconnected")
        ->check(CLI::Range(1LL, 600'000LL))
        ->group(secure);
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
    for (const std::string& url : listen)
        o.listen.push_back(*parseListenUrl(url, nullptr));
    const bool anySecure =
        std::any_of(o.listen.begin(), o.listen.end(), [](const auto& l) { return l.secure; });
    const bool tlsGiven = !tls.cert.empty() || !tls.key.empty() || !tls.clientCa.empty() ||
                          !tls.crl.empty() || !tls.roles.empty();
    auto usage = [](const std::string& why) {
        return ParsedOptions{std::nullopt, 2,
                             "zarvell-gateway: " + why + "\nTry 'zarvell-gateway --help'."};
    };
    if (anySecure) {
        for (const auto& [value, name] :
             {std::pair{&tls.cert, "--cert"}, {&tls.key, "--key"}, {&tls.clientCa, "--client-ca"}})
            if (value->empty())
                return usage(std::string("an mbaps:// listener needs ") + name);
        o.tls = tls;
    } else if (tlsGiven) {
        return usage("--cert, --key, --client-ca, --crl and --roles are for an mbaps:// listener; "
                     "none is given");
    }
    o.server.handshakeTimeout = std::chrono::milliseconds(handshakeMs);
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

} // namespace zarvell::gateway
