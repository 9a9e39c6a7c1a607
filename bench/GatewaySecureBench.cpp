// SPDX-License-Identifier: MIT
// bench-gateway-tls [REQUESTS] [--rounds N]: what Modbus over TLS costs at zarvell-gateway, on
// loopback, against the plain listener of the same gateway (both listeners, one process, the
// simulator's line unpaced so that the line does not hide the difference). Certificates are made
// with openssl (tests/gateway/make-certificates.sh) for the run.
//  - per request: one client, one request outstanding, REQUESTS requests a round, plain and
//    mbaps taking turns for N rounds; requests the line serves (read 8 coils of unit 2) and
//    requests the gateway answers itself (unit 250); mean and p50/p99 per request, and the
//    difference of the means.
//  - per connection: connect, handshake and the first answer (unit 250), for plain TCP, a full
//    TLS 1.3 handshake and one resumed with the ticket of the connection before; the gateway's
//    CPU for each.
// Prints figures; asserts nothing.
#include "ChildProgram.h"

#include <diosim/Simulator.h>
#include <mbaps/Tls.h>

#include <openssl/err.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
constexpr int kBaud = 115200;
constexpr std::uint8_t kUnit = 2;
constexpr std::uint8_t kOffLine = 250;

struct Gateway {
    pid_t pid = -1;
    std::uint16_t plain = 0;
    std::uint16_t secure = 0;
};

std::uint16_t portAfter(const std::string& line, const std::string& scheme) {
    const auto at = line.find(scheme);
    return at == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::atoi(line.c_str() + at + scheme.size()));
}

Gateway startGateway(const std::string& device, const std::string& pki) {
    const bench::StartedProgram started = bench::startProgram(
        {ZARVELL_GATEWAY_PATH, "--port", device, "--baud", std::to_string(kBaud), "--listen",
         "tcp://127.0.0.1:0", "--listen", "mbaps://127.0.0.1:0", "--cert", pki + "/gateway.pem",
         "--key", pki + "/gateway.key", "--client-ca", pki + "/ca.pem", "--roles",
         pki + "/roles.toml", "--queue", "1024"});
    Gateway gateway;
    gateway.pid = started.pid;
    gateway.plain = portAfter(started.firstLine, "tcp://127.0.0.1:");
    gateway.secure = portAfter(started.firstLine, "mbaps://127.0.0.1:");
    return gateway;
}

using bench::cpuTime;

int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One connection, plain or TLS, with blocking reads and writes.
class Link {
public:
    Link(std::uint16_t port, SSL_CTX* context, SSL_SESSION* resume) : fd_(connectTo(port)) {
        if (fd_ < 0 || context == nullptr)
            return;
        ssl_.reset(SSL_new(context));
        SSL_set_fd(ssl_.get(), fd_);
        SSL_set1_host(ssl_.get(), "localhost");
        if (resume != nullptr)
            SSL_set_session(ssl_.get(), resume);
        if (SSL_connect(ssl_.get()) != 1) {
            ERR_clear_error();
            ssl_.reset();
            close(fd_);
            fd_ = -1;
        }
    }
    ~Link() {
        if (ssl_) {
            (void)SSL_shutdown(ssl_.get());
            SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        }
        ssl_.reset();
        if (fd_ >= 0)
            close(fd_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool resumed() const { return ssl_ && SSL_session_reused(ssl_.get()) == 1; }
    mbaps::SessionPtr session() const {
        return mbaps::SessionPtr(ssl_ ? SSL_get1_session(ssl_.get()) : nullptr);
    }

    // One request and its whole reply.
    bool call(std::uint16_t transaction, std::uint8_t unit) {
        const std::uint8_t request[] = {static_cast<std::uint8_t>(transaction >> 8),
                                        static_cast<std::uint8_t>(transaction),
                                        0,
                                        0,
                                        0,
                                        6,
                                        unit,
                                        1,
                                        0,
                                        0,
                                        0,
                                        8};
        if (!send(request, sizeof request))
            return false;
        std::uint8_t reply[260];
        std::size_t got = 0;
        while (got < 7 || got < 6 + ((std::size_t{reply[4]} << 8) | reply[5])) {
            const long n = receive(reply + got, sizeof reply - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    bool send(const std::uint8_t* bytes, std::size_t size) {
        if (ssl_) {
            std::size_t sent = 0;
            return SSL_write_ex(ssl_.get(), bytes, size, &sent) == 1 && sent == size;
        }
        return ::send(fd_, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    long receive(std::uint8_t* into, std::size_t room) {
        if (ssl_) {
            std::size_t got = 0;
            return SSL_read_ex(ssl_.get(), into, room, &got) == 1 ? static_cast<long>(got) : -1;
        }
        return static_cast<long>(::read(fd_, into, room));
    }

    int fd_ = -1;
    mbaps::SslPtr ssl_;
};

struct Spread {
    double mean = 0, p50 = 0, p99 = 0;
};

Spread spreadOf(std::vector<double> us) {
    Spread s;
    if (us.empty())
        return s;
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (const double u : us)
        sum += u;
    s.mean = sum / static_cast<double>(us.size());
    s.p50 = us[us.size() / 2];
    s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return s;
}

void print(const char* what, const Spread& s) {
    std::printf("  %-34s mean %8.1f us   p50 %8.1f us   p99 %8.1f us\n", what, s.mean, s.p50,
                s.p99);
}

// requests calls on one connection; each one's time into out.
bool requestRound(Link& link, std::uint8_t unit, int requests, std::vector<double>& out) {
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        if (!link.call(static_cast<std::uint16_t>(i), unit))
            return false;
        out.push_back(Micros(Clock::now() - start).count());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int requests = 2000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            requests = std::max(1, std::atoi(argv[i]));
    }
    (void)std::signal(SIGPIPE, SIG_IGN);

    char folder[] = "/tmp/bench-gateway-tls-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string pki = folder;
    const std::string make = std::string("sh '") + MAKE_CERTIFICATES + "' '" + pki + "' >/dev/null";
    if (std::system(make.c_str()) != 0) { // NOLINT(cert-env33-c,concurrency-mt-unsafe)
        (void)std::fprintf(stderr, "bench-gateway-tls: openssl could not make the certificates\n");
        return 1;
    }
    if (FILE* roles = std::fopen((pki + "/roles.toml").c_str(), "w")) {
        (void)std::fputs("[roles.operator]\nfunctions = [\"read\", \"write\"]\n", roles);
        (void)std::fclose(roles);
    }

    zarvell::sim::Config config;
    config.unit = kUnit;
    config.baud = kBaud;
    zarvell::sim::Simulator sim(config);
    std::string error;
    if (!sim.start(&error)) {
        (void)std::fprintf(stderr, "bench-gateway-tls: %s\n", error.c_str());
        return 1;
    }
    const Gateway gateway = startGateway(sim.devicePath(), pki);
    if (gateway.plain == 0 || gateway.secure == 0) {
        (void)std::fprintf(stderr, "bench-gateway-tls: the gateway did not start\n");
        return 1;
    }
    std::string why;
    mbaps::SslCtxPtr context = mbaps::newContext(false, &why);
    if (!context || !mbaps::loadTrust(context.get(), pki + "/ca.pem", "", &why) ||
        !mbaps::loadIdentity(context.get(), pki + "/operator.pem", pki + "/operator.key", &why)) {
        (void)std::fprintf(stderr, "bench-gateway-tls: %s\n", why.c_str());
        return 1;
    }
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);

    std::printf("bench-gateway-tls: zarvell-gateway, tcp:// and mbaps:// (TLS 1.3, P-256 "
                "certificates) on loopback, the simulator's line unpaced at %d baud\n",
                kBaud);
    std::printf("per request, one client, one request outstanding, %d rounds of %d each way:\n",
                rounds, requests);
    for (const std::uint8_t unit : {kUnit, kOffLine}) {
        std::vector<double> plain;
        std::vector<double> secure;
        for (int round = 0; round < rounds; ++round) {
            Link tcp(gateway.plain, nullptr, nullptr);
            Link tls(gateway.secure, context.get(), nullptr);
            if (!tcp.ok() || !tls.ok() || !requestRound(tcp, unit, requests, plain) ||
                !requestRound(tls, unit, requests, secure)) {
                (void)std::fprintf(stderr, "bench-gateway-tls: a request failed\n");
                return 1;
            }
        }
        const Spread p = spreadOf(plain);
        const Spread s = spreadOf(secure);
        std::printf(unit == kUnit ? " read 8 coils of unit %d (through the line):\n"
                                  : " unit %d (answered by the gateway, no line):\n",
                    unit);
        print("tcp://", p);
        print("mbaps://", s);
        std::printf("  mbaps:// above tcp://: mean %+.1f us, p50 %+.1f us per request\n",
                    s.mean - p.mean, s.p50 - p.p50);
    }

    const int connections = std::max(50, requests / 10);
    std::printf("per connection (connect, handshake, first answer), %d each:\n", connections);
    struct Kind {
        const char* name;
        std::function<std::unique_ptr<Link>(mbaps::SessionPtr&)> open;
    };
    const Kind kinds[] = {
        {"tcp://",
         [&](mbaps::SessionPtr&) {
             return std::make_unique<Link>(gateway.plain, nullptr, nullptr);
         }},
        {"mbaps:// full handshake",
         [&](mbaps::SessionPtr&) {
             return std::make_unique<Link>(gateway.secure, context.get(), nullptr);
         }},
        {"mbaps:// resumed (ticket)",
         [&](mbaps::SessionPtr& last) {
             return std::make_unique<Link>(gateway.secure, context.get(), last.get());
         }},
    };
    for (const Kind& kind : kinds) {
        std::vector<double> times;
        int resumed = 0;
        mbaps::SessionPtr last;
        {
            Link first(gateway.secure, context.get(), nullptr);
            first.call(0, kOffLine);
            last = first.session();
        }
        const auto cpuBefore = cpuTime(gateway.pid);
        for (int i = 0; i < connections; ++i) {
            const auto start = Clock::now();
            const auto link = kind.open(last);
            if (!link->ok() || !link->call(1, kOffLine)) {
                (void)std::fprintf(stderr, "bench-gateway-tls: %s failed\n", kind.name);
                return 1;
            }
            times.push_back(Micros(Clock::now() - start).count());
            resumed += link->resumed() ? 1 : 0;
            if (auto session = link->session(); session && SSL_SESSION_is_resumable(session.get()))
                last = std::move(session);
        }
        const auto cpuAfter = cpuTime(gateway.pid);
        print(kind.name, spreadOf(times));
        if (cpuBefore && cpuAfter)
            std::printf("  %-34s gateway CPU %.1f us per connection%s\n", "",
                        Micros(*cpuAfter - *cpuBefore).count() / connections,
                        std::string(kind.name).find("resumed") != std::string::npos
                            ? (", " + std::to_string(resumed) + " of " +
                               std::to_string(connections) + " resumed")
                                  .c_str()
                            : "");
    }

    kill(gateway.pid, SIGTERM);
    waitpid(gateway.pid, nullptr, 0);
    sim.stop();
    std::error_code ignored;
    std::filesystem::remove_all(pki, ignored);
    return 0;
}
