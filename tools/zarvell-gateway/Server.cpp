// SPDX-License-Identifier: MIT
#include "Server.h"

#include "MetricsHttp.h"

#include <mbaps/RoleExtension.h>
#include <protocol/FunctionCodes.h>
#include <protocol/Mbap.h>
#include <protocol/PduLength.h>
#include <posixio/WriteAll.h>
#include <service/Log.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvell::gateway {

namespace {

namespace ex = protocol::exception;
using service::Severity;

// A client that does not read its replies is not buffered for without end.
constexpr std::size_t kMaxUnsent = std::size_t{64} * 1024;
// What one client's unread requests may take before the gateway stops reading from it.
constexpr std::size_t kMaxBuffered = 4096;
// Requests of one client taken per round of the loop, so that the answers the line has for
// the others go out between a flood's cheap answers.
constexpr int kRequestsPerTurn = 4;
constexpr std::chrono::seconds kScrapeTimeout{5};
constexpr std::chrono::seconds kClosingTime{2};
constexpr std::uint8_t kLastUnit = protocol::kMaxUnit;
// The signal, answer and metrics descriptors come first in every round's poll set, then the
// Modbus listeners.
constexpr std::size_t kFixed = 3;

int openSpare() {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

Server::Server(ServerPolicy policy, RequestQueue& queue, Metrics& metrics)
    : policy_(std::move(policy)), queue_(queue), metrics_(metrics), spare_(openSpare()) {}

Server::~Server() {
    for (auto& [id, client] : clients_)
        close(client.fd);
    for (auto& scraper : scrapers_)
        close(scraper.fd);
    for (const Closing& each : closing_)
        close(each.fd);
    if (spare_ >= 0)
        close(spare_);
}

bool Server::listen(const std::vector<ListenAddress>& modbus,
                    const std::optional<NetAddress>& metrics, std::unique_ptr<TlsContext> tls,
                    std::string* error) {
    tls_ = std::move(tls);
    for (const ListenAddress& each : modbus) {
        if (each.secure && !tls_) {
            *error = listenUrl(each) + " needs --cert, --key and --client-ca";
            return false;
        }
        listeners_.push_back(std::make_unique<Listener>());
        secure_.push_back(each.secure);
        if (!listeners_.back()->open(each.address, error))
            return false;
    }
    if (metrics) {
        metricsListener_.emplace();
        if (!metricsListener_->open(*metrics, error, "--metrics"))
            return false;
    }
    return true;
}

std::vector<ListenAddress> Server::modbusAddresses() const {
    std::vector<ListenAddress> bound;
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        bound.push_back({listeners_[i]->bound(), secure_[i]});
    return bound;
}

void Server::reloadTls() {
    if (!tls_)
        return;
    auto next = std::make_unique<TlsContext>(tls_->files());
    std::string why;
    if (!next->load(&why)) {
        service::logEach(Severity::Error, "reload: " + why +
                                              "; the certificate, key, CA, CRL and roles in use "
                                              "are kept");
        return;
    }
    // Sessions already made keep the context they were made with; new ones take this one.
    tls_ = std::move(next);
    service::logEach(Severity::Info,
                     "reload: TLS certificate (valid until " + tls_->expiry() +
                         "), key, client CA" + (tls_->files().crl.empty() ? "" : ", CRL") +
                         (tls_->files().roles.empty() ? "" : " and roles") + " read again");
}

std::optional<NetAddress> Server::metricsAddress() const {
    if (!metricsListener_)
        return std::nullopt;
    return metricsListener_->bound();
}

// The descriptors polled in one round: the fixed ones first (kFixed), then the clients in ids'
// order, then the scrapers.
void Server::pollSet(int signalFd, std::vector<pollfd>& fds, std::vector<ClientId>& ids) const {
    fds.clear();
    ids.clear();
    fds.push_back({signalFd, POLLIN, 0});
    fds.push_back({queue_.answerFd(), POLLIN, 0});
    fds.push_back({metricsListener_ ? metricsListener_->fd() : -1, POLLIN, 0});
    for (const auto& listener : listeners_)
        fds.push_back({listener->fd(), POLLIN, 0});
    for (const auto& [id, client] : clients_) {
        short events = 0;
        if (client.handshaking) {
            events = client.tls->handshakeWantsWrite() ? POLLOUT : POLLIN;
        } else {
            const bool tlsRead = client.tls && !client.out.empty() && client.tls->writeWantsRead();
            const bool tlsWrite = client.tls && readable(client) && client.tls->readWantsWrite();
            events = static_cast<short>((readable(client) || tlsRead ? POLLIN : 0) |
                                        (!client.out.empty() || tlsWrite ? POLLOUT : 0));
        }
        fds.push_back({client.fd, events, 0});
        ids.push_back(id);
    }
    for (const auto& scraper : scrapers_)
        fds.push_back({scraper.fd, static_cast<short>(scraper.out.empty() ? POLLIN : POLLOUT), 0});
    for (const Closing& each : closing_)
        fds.push_back({each.fd, POLLIN, 0});
}

// False for a stop signal.
bool Server::takeSignal(service::SignalWatch& signals, const std::function<void()>& hangUp) {
    const service::Signal taken = signals.take();
    if (taken == service::Signal::Reload)
        hangUp();
    return taken != service::Signal::Stop;
}

// Not read while what it sent waits for its turn, nor after it has half-closed.
bool Server::readable(const Client& client) const {
    return !client.handshaking && !client.inputEnded && !client.stream.wholeWaiting() &&
           client.stream.buffered() < kMaxBuffered;
}

void Server::serveClientIo(const std::vector<pollfd>& fds, const std::vector<ClientId>& ids) {
    const std::size_t first = kFixed + listeners_.size();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        short events = fds[first + i].revents;
        const auto it = clients_.find(ids[i]);
        if (it == clients_.end())
            continue;
        Client& client = it->second;
        // Bytes TLS has decrypted already are not on the socket for poll to see.
        if (client.tls && readable(client) && client.tls->pending())
            events = static_cast<short>(events | POLLIN);
        if (events == 0)
            continue;
        if (client.handshaking) {
            if ((events & (POLLHUP | POLLERR)) != 0 && (events & POLLIN) == 0)
                refuseTls(ids[i], "closed", "it closed the connection during the TLS handshake");
            else
                continueHandshake(ids[i], client);
            continue;
        }
        // TLS may need the socket readable to go on writing, and writable to go on reading.
        const bool writeNow = (events & POLLOUT) != 0 ||
                              (client.tls && !client.out.empty() && (events & POLLIN) != 0);
        if (writeNow && !flush(client)) {
            drop(ids[i], DropReason::WriteFailed, "");
            continue;
        }
        if ((events & (POLLHUP | POLLERR)) != 0) {
            // Both ways shut or reset: nothing can reach it any more.
            drop(ids[i], std::nullopt, "");
            continue;
        }
        if ((events & POLLIN) != 0 || (client.tls && (events & POLLOUT) != 0 && readable(client)))
            (void)readFrom(ids[i], client);
    }
}

void Server::continueHandshake(ClientId id, Client& client) {
    switch (client.tls->handshake()) {
    case TlsSession::Step::Waiting:
        return;
    case TlsSession::Step::Failed:
        refuseTls(id, client.tls->failureLabel(), client.tls->failure());
        return;
    case TlsSession::Step::Done:
        break;
    }
    const X509* peer = client.tls->peerCertificate();
    // A resumed session skips the certificate's check; its validity is still its own.
    if (client.tls->resumed() &&
        (peer == nullptr || X509_cmp_current_time(X509_get0_notAfter(peer)) <= 0)) {
        refuseTls(id, "expired", "its certificate has expired");
        return;
    }
    const mbaps::CertificateRole carried = mbaps::certificateRole(peer);
    if (carried.found == mbaps::CertificateRole::Found::Malformed) {
        refuseTls(id, "bad_role", carried.why);
        return;
    }
    const auto role = tls_->roles().roleFor(carried.found == mbaps::CertificateRole::Found::Role
                                                ? std::optional(carried.role)
                                                : std::nullopt);
    if (!role) {
        refuseTls(id, "no_role",
                  "its certificate carries no role and the roles file has no default-role");
        return;
    }
    client.role = *role;
    client.handshaking = false;
    client.lastHeard = Clock::now();
    metrics_.countHandshake(client.tls->resumed());
}

void Server::refuseTls(ClientId id, const std::string& label, const std::string& why) {
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    metrics_.countTlsRefused(label);
    // One line per refusal; a client that retries the same failure in a loop is summarised.
    const std::string& peer = it->second.peer;
    service::logLike(Severity::Warning, "tls " + label + " " + peer.substr(0, peer.rfind(':')),
                     "client " + peer + " refused: " + why);
    if (static_cast<int>(closing_.size()) < kMaxClosing && shutdown(it->second.fd, SHUT_WR) == 0) {
        closing_.push_back({it->second.fd, Clock::now() + kClosingTime});
        it->second.fd = -1; // closed when the client has read the alert
    }
    drop(id, std::nullopt, "");
}

// Those polled this round: they come first, the ones refused since after them.
void Server::serveClosing(const std::vector<pollfd>& fds, std::size_t first) {
    const std::size_t count = std::min(closing_.size(), fds.size() - std::min(fds.size(), first));
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[first + i].revents == 0)
            continue;
        std::array<std::uint8_t, 1024> sink{};
        const ssize_t n = read(closing_[i].fd, sink.data(), sink.size());
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN)))
            continue;
        close(closing_[i].fd);
        closing_[i].fd = -1;
    }
    std::erase_if(closing_, [](const Closing& c) { return c.fd < 0; });
}

// Each client's waiting requests in turns; what the line has answered meanwhile goes out before
// the next client's cheap answers. True when requests still wait for a turn.
bool Server::takeTurns() {
    bool backlog = false;
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (queue_.hasAnswers())
            deliverAnswers();
        const ClientId id = it->first;
        Client& client = it->second;
        ++it; // serveTurn may drop the client
        if (client.stream.wholeWaiting() && serveTurn(id, client) && client.stream.wholeWaiting())
            backlog = true;
    }
    return backlog;
}

void Server::serveScrapers(const std::vector<pollfd>& fds, std::size_t first) {
    const std::size_t count = scrapers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const short events = fds[first + i].revents;
        if (events != 0)
            serveScraper(scrapers_[i], (events & (POLLIN | POLLHUP | POLLERR)) != 0);
    }
    std::erase_if(scrapers_, [](const HttpClient& s) { return s.fd < 0; });
}

void Server::run(service::SignalWatch& signals, const std::function<void()>& hangUp) {
    std::vector<pollfd> fds;
    std::vector<ClientId> ids;
    bool backlog = false; // requests already read wait for their turn
    for (;;) {
        pollSet(signals.fd(), fds, ids);
        for (const auto& [id, client] : clients_)
            backlog = backlog || (client.tls && readable(client) && client.tls->pending());
        if (poll(fds.data(), fds.size(), backlog ? 0 : pollTimeoutMs()) < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0 && !takeSignal(signals, hangUp))
            return;
        if (fds[1].revents != 0)
            deliverAnswers();
        serveClientIo(fds, ids);
        backlog = takeTurns();
        closeFinished();
        const std::size_t scrapersAt = kFixed + listeners_.size() + ids.size();
        const std::size_t scraperCount = scrapers_.size();
        serveScrapers(fds, scrapersAt);
        serveClosing(fds, scrapersAt + scraperCount);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (fds[kFixed + i].revents != 0)
                acceptClients(i);
        if (fds[2].revents != 0)
            acceptScrapers();
        dropStalledAndIdle();
    }
}

void Server::acceptClients(std::size_t listener) {
    for (;;) {
        NetAddress peer;
        const int fd = listeners_[listener]->accept(&peer);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE)
                refuseWithoutDescriptor(*listeners_[listener]);
            return;
        }
        const std::string name = hostPort(peer);
        std::string refusal;
        if (!isAllowed(peer, policy_.allow))
            refusal = "not a loopback address nor in --allow";
        else if (static_cast<int>(clients_.size()) >= policy_.maxClients && !makeRoom(name))
            refusal = "already " + std::to_string(policy_.maxClients) +
                      " clients, each waiting for an answer";
        if (!refusal.empty()) {
            close(fd);
            metrics_.countRefused();
            service::logLike(
                Severity::Warning, "refused",
                std::string("client ").append(name).append(" refused: ").append(refusal));
            continue;
        }
        Client client;
        client.fd = fd;
        client.peer = name;
        client.lastHeard = Clock::now();
        if (secure_[listener]) {
            client.tls = std::make_unique<TlsSession>(tls_->context(), fd, tls_->sharedRoles());
            client.handshaking = true;
            client.handshakeBy = client.lastHeard + policy_.handshakeTimeout;
        }
        clients_.emplace(nextId_++, std::move(client));
        metrics_.setClients(static_cast<int>(clients_.size()));
    }
}

// No descriptor is left for the connection waiting: it would stay waiting, and the listener
// readable, for ever. The spare is given up to take it and close it at once.
void Server::refuseWithoutDescriptor(const Listener& listener) {
    if (spare_ < 0)
        return;
    close(spare_);
    NetAddress peer;
    const int fd = listener.accept(&peer);
    if (fd >= 0) {
        close(fd);
        metrics_.countRefused();
        service::logLike(Severity::Warning, "refused",
                         "client " + hostPort(peer) +
                             " refused: no file descriptor left (raise LimitNOFILE or lower "
                             "--max-clients)");
    }
    spare_ = openSpare();
}

// Every slot is taken: the client silent longest, with nothing on its way, goes.
bool Server::makeRoom(const std::string& forPeer) {
    const Client* longest = nullptr;
    ClientId longestId = 0;
    for (const auto& [id, client] : clients_)
        if (client.waiting == 0 && client.out.empty() &&
            (!longest || client.lastHeard < longest->lastHeard)) {
            longest = &client;
            longestId = id;
        }
    if (!longest)
        return false;
    const auto silent =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - longest->lastHeard);
    // Summarised: a stream of newcomers would make one line each.
    service::logLike(Severity::Warning, "made room",
                     "client " + longest->peer + " disconnected: silent longest (" +
                         std::to_string(silent.count()) + " s), to make room for " + forPeer);
    drop(longestId, DropReason::MadeRoom, "");
    return true;
}

bool Server::readFrom(ClientId id, Client& client) {
    std::array<std::uint8_t, kMaxBuffered> bytes{};
    const std::size_t room = bytes.size() - std::min(bytes.size(), client.stream.buffered());
    if (room == 0)
        return true;
    ssize_t n = 0;
    if (client.tls) {
        const TlsSession::Io io = client.tls->read(std::span(bytes.data(), room));
        switch (io.state) {
        case TlsSession::Io::State::Blocked:
            return true;
        case TlsSession::Io::State::Failed:
            n = -1;
            break;
        case TlsSession::Io::State::Closed:
            n = 0;
            break;
        case TlsSession::Io::State::Ok:
            n = static_cast<ssize_t>(io.bytes);
            break;
        }
    } else {
        n = read(client.fd, bytes.data(), room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
    }
    if (n < 0) {
        drop(id, std::nullopt, "");
        return false;
    }
    if (n == 0) {
        // A half-close: what it asked is still answered, then the connection closes.
        client.inputEnded = true;
        if (!client.stream.wholeWaiting() && client.stream.pending()) {
            drop(id, std::nullopt, "left in the middle of a request");
            return false;
        }
        return true;
    }
    client.lastHeard = Clock::now();
    client.stream.append(std::span(bytes.data(), static_cast<std::size_t>(n)));
    if (!client.stream.wholeWaiting() && !client.partSince)
        client.partSince = client.lastHeard;
    return true;
}

bool Server::serveTurn(ClientId id, Client& client) {
    for (int taken = 0; taken < kRequestsPerTurn; ++taken) {
        ClientRequest request;
        std::string why;
        switch (client.stream.next(&request, &why)) {
        case protocol::mbap::Reader::Next::Broken:
            drop(id, DropReason::NotModbus, "not Modbus TCP (" + why + ")");
            return false;
        case protocol::mbap::Reader::Next::Incomplete:
            if (!client.stream.pending()) {
                client.partSince.reset();
            } else {
                if (client.inputEnded) {
                    drop(id, std::nullopt, "left in the middle of a request");
                    return false;
                }
                if (!client.partSince)
                    client.partSince = Clock::now();
            }
            return true;
        case protocol::mbap::Reader::Next::Frame:
            client.partSince.reset();
            if (!handle(id, client, std::move(request)))
                return false;
            break;
        }
    }
    return true;
}

bool Server::answerNow(ClientId id, Client& client, const ClientRequest& request,
                       std::uint8_t code) {
    metrics_.countAnswered(request.unit, code);
    const std::uint8_t pdu[2] = {
        static_cast<std::uint8_t>(request.pdu[0] | protocol::function::kExceptionFlag), code};
    reply(client, protocol::mbap::frame(request.transaction, request.unit, pdu));
    if (flush(client))
        return true;
    drop(id, DropReason::SlowReader, "does not take its replies");
    return false;
}

// Answers at once what needs no line: a unit beyond the line's, an exception code sent as a
// function, a request no module could answer, a client over its limit of waiting requests.
bool Server::handle(ClientId id, Client& client, ClientRequest request) {
    const std::uint8_t function = request.pdu[0];
    metrics_.count(request.unit, UnitEvent::Request);
    if (bool alive = true; !permitted(id, client, request, &alive))
        return alive;
    if (request.unit > kLastUnit) {
        // Said once per connection and minute: clients that send unit 255 by default send it
        // with every request.
        service::logLike(Severity::Warning, "unit beyond " + client.peer,
                         "client " + client.peer + ": request for unit " +
                             std::to_string(request.unit) +
                             ", beyond the line's 1-247: exception 10");
        return answerNow(id, client, request, ex::kGatewayPathUnavailable);
    }
    if ((function & protocol::function::kExceptionFlag) != 0 || function == 0)
        return answerNow(id, client, request, ex::kIllegalFunction);
    if (protocol::requestForm(request.pdu) == protocol::RequestForm::Malformed)
        return answerNow(id, client, request, ex::kIllegalDataValue);
    const ClientRequest kept = {request.transaction, request.unit, {function}};
    if (!queue_.submit({id, std::move(request)}))
        return answerNow(id, client, kept, ex::kServerDeviceBusy);
    ++client.waiting;
    return true;
}

// A secure client's role may make this request; else it is answered with exception 1 (illegal
// function), as Modbus over TLS answers a request outside the role's rights.
bool Server::permitted(ClientId id, Client& client, const ClientRequest& request, bool* alive) {
    if (!client.tls)
        return true;
    const std::uint8_t function = request.pdu[0];
    metrics_.countRoleRequest(client.role);
    if (tls_->roles().allows(client.role, function, request.unit))
        return true;
    metrics_.countRoleRefused(client.role);
    service::logLike(Severity::Warning, "role refused " + client.peer,
                     "client " + client.peer + " (role " + client.role + "): function " +
                         std::to_string(function) + " for unit " + std::to_string(request.unit) +
                         " is not among the role's rights: exception 1");
    *alive = answerNow(id, client, request, ex::kIllegalFunction);
    return false;
}

void Server::reply(Client& client, std::vector<std::uint8_t> frame) {
    client.out.insert(client.out.end(), frame.begin(), frame.end());
}

bool Server::flush(Client& client) {
    if (client.tls) {
        while (!client.out.empty()) {
            const TlsSession::Io io = client.tls->write(client.out);
            if (io.state == TlsSession::Io::State::Blocked)
                return client.out.size() <= kMaxUnsent;
            if (io.state != TlsSession::Io::State::Ok)
                return false;
            client.out.erase(client.out.begin(),
                             client.out.begin() + static_cast<std::ptrdiff_t>(io.bytes));
        }
        return true;
    }
    const posixio::WriteAllResult sent =
        posixio::writeAllOrGiveUp(client.fd, posixio::Descriptor::Socket, client.out, MSG_DONTWAIT);
    client.out.erase(client.out.begin(),
                     client.out.begin() + static_cast<std::ptrdiff_t>(sent.bytes));
    if (sent.error == EAGAIN)
        return client.out.size() <= kMaxUnsent;
    return sent.error == 0;
}

void Server::deliverAnswers() {
    for (Answer& answer : queue_.takeAnswers()) {
        const auto it = clients_.find(answer.client);
        if (it == clients_.end())
            continue;
        Client& client = it->second;
        --client.waiting;
        client.lastHeard = Clock::now();
        reply(client, protocol::mbap::frame(answer.transaction, answer.unit, answer.pdu));
        if (!flush(client))
            drop(answer.client, DropReason::SlowReader, "does not take its replies");
    }
}

// Clients that half-closed and have had all their answers.
void Server::closeFinished() {
    std::vector<ClientId> done;
    for (const auto& [id, client] : clients_)
        if (client.inputEnded && client.waiting == 0 && client.out.empty() &&
            !client.stream.wholeWaiting())
            done.push_back(id);
    for (const ClientId id : done)
        drop(id, std::nullopt, "");
}

void Server::drop(ClientId id, std::optional<DropReason> reason, const std::string& why) {
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    // One line per connection (a connection goes only once); the floods are the refusals and
    // the per-request lines, which are summarised where they are said.
    if (!why.empty())
        service::log(Severity::Warning, "client " + it->second.peer + " disconnected: " + why);
    if (reason)
        metrics_.countDropped(*reason);
    if (it->second.tls)
        it->second.tls->close();
    if (it->second.fd >= 0)
        close(it->second.fd);
    clients_.erase(it);
    for (const std::uint8_t unit : queue_.forget(id))
        metrics_.count(unit, UnitEvent::Dropped);
    metrics_.setClients(static_cast<int>(clients_.size()));
}

bool Server::idle(const Client& client, Clock::time_point now) const {
    return policy_.idleTimeout.count() > 0 && !client.handshaking && client.waiting == 0 &&
           client.out.empty() && !client.partSince && now >= client.lastHeard + policy_.idleTimeout;
}

int Server::pollTimeoutMs() const {
    std::optional<Clock::time_point> soonest;
    auto consider = [&](Clock::time_point when) {
        if (!soonest || when < *soonest)
            soonest = when;
    };
    for (const auto& [id, client] : clients_) {
        if (client.handshaking)
            consider(client.handshakeBy);
        else if (client.partSince)
            consider(*client.partSince + policy_.requestStall);
        else if (policy_.idleTimeout.count() > 0 && client.waiting == 0)
            consider(client.lastHeard + policy_.idleTimeout);
    }
    for (const auto& scraper : scrapers_)
        consider(scraper.since + kScrapeTimeout);
    for (const Closing& each : closing_)
        consider(each.until);
    if (!soonest)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*soonest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void Server::dropStalledAndIdle() {
    const auto now = Clock::now();
    std::vector<ClientId> stalled;
    std::vector<ClientId> silent;
    std::vector<ClientId> slowHandshake;
    for (const auto& [id, client] : clients_) {
        if (client.handshaking) {
            if (now >= client.handshakeBy)
                slowHandshake.push_back(id);
        } else if (client.partSince && now >= *client.partSince + policy_.requestStall)
            stalled.push_back(id);
        else if (idle(client, now))
            silent.push_back(id);
    }
    for (const ClientId id : stalled)
        drop(id, DropReason::Stalled, "stalled in the middle of a request");
    const auto handshakeMs = policy_.handshakeTimeout.count();
    for (const ClientId id : slowHandshake)
        refuseTls(id, "stalled",
                  "no TLS handshake within " + (handshakeMs % 1000 == 0
                                                    ? std::to_string(handshakeMs / 1000) + " s"
                                                    : std::to_string(handshakeMs) + " ms"));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(policy_.idleTimeout);
    for (const ClientId id : silent)
        drop(id, DropReason::Idle,
             "silent for " + std::to_string(seconds.count()) + " s (--idle-timeout)");
    for (auto& scraper : scrapers_)
        if (now >= scraper.since + kScrapeTimeout) {
            close(scraper.fd);
            scraper.fd = -1;
        }
    std::erase_if(scrapers_, [](const HttpClient& s) { return s.fd < 0; });
    for (Closing& each : closing_)
        if (now >= each.until) {
            close(each.fd);
            each.fd = -1;
        }
    std::erase_if(closing_, [](const Closing& c) { return c.fd < 0; });
}

void Server::acceptScrapers() {
    for (;;) {
        NetAddress peer;
        const int fd = metricsListener_->accept(&peer);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // As for Modbus clients: take the waiting one off the listener and close it.
                if (spare_ >= 0) {
                    close(spare_);
                    const int taken = metricsListener_->accept(&peer);
                    if (taken >= 0)
                        close(taken);
                    spare_ = openSpare();
                }
            }
            return;
        }
        if (!isAllowed(peer, policy_.allow) || static_cast<int>(scrapers_.size()) >= kMaxScrapers) {
            close(fd);
            metrics_.countRefused();
            service::logLike(Severity::Warning, "metrics refused",
                             "metrics client " + hostPort(peer) + " refused");
            continue;
        }
        scrapers_.push_back({fd, {}, {}, Clock::now()});
    }
}

void Server::serveScraper(HttpClient& scraper, bool readable) {
    if (scraper.out.empty() && readable) {
        std::array<char, 1024> bytes{};
        const ssize_t n = read(scraper.fd, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            close(scraper.fd);
            scraper.fd = -1;
            return;
        }
        scraper.in.append(bytes.data(), static_cast<std::size_t>(n));
        auto response = httpResponse(scraper.in, [this] { return metrics_.render(); });
        if (!response)
            return;
        scraper.out = std::move(*response);
    }
    const posixio::WriteAllResult sent = posixio::writeAllOrGiveUp(
        scraper.fd, posixio::Descriptor::Socket,
        {reinterpret_cast<const std::uint8_t*>(scraper.out.data()), scraper.out.size()},
        MSG_DONTWAIT);
    scraper.out.erase(0, sent.bytes);
    if (sent.error == EAGAIN && !scraper.out.empty())
        return;
    close(scraper.fd);
    scraper.fd = -1;
}

} // namespace zarvell::gateway
