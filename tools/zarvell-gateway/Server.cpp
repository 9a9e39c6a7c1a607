// SPDX-License-Identifier: MIT
#include "Server.h"

#include "Log.h"
#include "MetricsHttp.h"

#include <protocol/FunctionCodes.h>
#include <protocol/WriteAll.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gateway {

namespace {

// A client that does not read its replies is not buffered for without end.
constexpr std::size_t kMaxUnsent = std::size_t{64} * 1024;
constexpr int kMaxScrapers = 8;
constexpr std::chrono::seconds kScrapeTimeout{5};
constexpr std::uint8_t kLastUnit = protocol::kMaxUnit;

} // namespace

Server::Server(ServerPolicy policy, RequestQueue& queue, Metrics& metrics)
    : policy_(std::move(policy)), queue_(queue), metrics_(metrics) {}

Server::~Server() {
    for (auto& [id, client] : clients_)
        close(client.fd);
    for (auto& scraper : scrapers_)
        close(scraper.fd);
}

bool Server::listen(const NetAddress& modbus, const std::optional<NetAddress>& metrics,
                    std::string* error) {
    if (!modbus_.open(modbus, error))
        return false;
    if (metrics) {
        metricsListener_.emplace();
        if (!metricsListener_->open(*metrics, error, "--metrics"))
            return false;
    }
    return true;
}

std::optional<NetAddress> Server::metricsAddress() const {
    if (!metricsListener_)
        return std::nullopt;
    return metricsListener_->bound();
}

void Server::run(int stopFd) {
    std::vector<pollfd> fds;
    std::vector<ClientId> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({queue_.answerFd(), POLLIN, 0});
        fds.push_back({modbus_.fd(), POLLIN, 0});
        fds.push_back({metricsListener_ ? metricsListener_->fd() : -1, POLLIN, 0});
        constexpr std::size_t kFixed = 4;
        for (const auto& [id, client] : clients_) {
            fds.push_back(
                {client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        for (const auto& scraper : scrapers_)
            fds.push_back(
                {scraper.fd, static_cast<short>(scraper.out.empty() ? POLLIN : POLLOUT), 0});
        const int ready = poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents != 0)
            deliverAnswers();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const short events = fds[kFixed + i].revents;
            const auto it = clients_.find(ids[i]);
            if (events == 0 || it == clients_.end())
                continue;
            Client& client = it->second;
            if ((events & POLLOUT) != 0 && !flush(client)) {
                drop(ids[i], "");
                continue;
            }
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !readFrom(ids[i], client))
                continue;
        }
        const std::size_t scraperCount = scrapers_.size();
        for (std::size_t i = 0; i < scraperCount; ++i) {
            const short events = fds[kFixed + ids.size() + i].revents;
            if (events != 0)
                serveScraper(scrapers_[i], (events & (POLLIN | POLLHUP | POLLERR)) != 0);
        }
        std::erase_if(scrapers_, [](const HttpClient& s) { return s.fd < 0; });
        if (fds[2].revents != 0)
            acceptClients();
        if (fds[3].revents != 0)
            acceptScrapers();
        dropStalled();
    }
}

void Server::acceptClients() {
    for (;;) {
        NetAddress peer;
        const int fd = modbus_.accept(&peer);
        if (fd < 0)
            return;
        const std::string name = hostPort(peer);
        std::string refusal;
        if (!isAllowed(peer, policy_.allow))
            refusal = "not a loopback address nor in --allow";
        else if (static_cast<int>(clients_.size()) >= policy_.maxClients)
            refusal = "already " + std::to_string(policy_.maxClients) + " clients";
        if (!refusal.empty()) {
            close(fd);
            metrics_.countRefused();
            logLine(std::string("client ").append(name).append(" refused: ").append(refusal));
            continue;
        }
        Client client;
        client.fd = fd;
        client.peer = name;
        clients_.emplace(nextId_++, std::move(client));
        metrics_.setClients(static_cast<int>(clients_.size()));
    }
}

bool Server::readFrom(ClientId id, Client& client) {
    std::array<std::uint8_t, 4096> bytes{};
    const ssize_t n = read(client.fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        drop(id, client.stream.midRequest() ? "left in the middle of a request" : "");
        return false;
    }
    const bool wasMid = client.stream.midRequest();
    client.stream.append(std::span(bytes.data(), static_cast<std::size_t>(n)));
    for (;;) {
        ClientRequest request;
        std::string why;
        switch (client.stream.next(&request, &why)) {
        case MbapStream::Next::Broken:
            drop(id, "not Modbus TCP (" + why + ")");
            return false;
        case MbapStream::Next::Incomplete:
            if (!client.stream.midRequest())
                client.partSince.reset();
            else if (!wasMid || !client.partSince)
                client.partSince = Clock::now();
            return true;
        case MbapStream::Next::Request:
            client.partSince.reset();
            if (!handle(id, client, std::move(request)))
                return false;
            break;
        }
    }
}

// Answers at once what needs no line: a unit beyond the line's, an exception code sent as a
// function, a client over its limit of waiting requests.
bool Server::handle(ClientId id, Client& client, ClientRequest request) {
    const std::uint8_t function = request.pdu[0];
    if (request.unit > kLastUnit) {
        logLine("client " + client.peer + ": request for unit " + std::to_string(request.unit) +
                ", beyond the line's 1-247: exception 10");
        reply(client, mbapException(request.transaction, request.unit, function,
                                    exception::kPathUnavailable));
        return flush(client) || (drop(id, ""), false);
    }
    if ((function & protocol::function::kExceptionFlag) != 0 || function == 0) {
        reply(client, mbapException(request.transaction, request.unit, function,
                                    exception::kIllegalFunction));
        return flush(client) || (drop(id, ""), false);
    }
    const std::uint16_t transaction = request.transaction;
    const std::uint8_t unit = request.unit;
    if (!queue_.submit({id, std::move(request)})) {
        reply(client, mbapException(transaction, unit, function, exception::kServerBusy));
        return flush(client) || (drop(id, ""), false);
    }
    return true;
}

void Server::reply(Client& client, std::vector<std::uint8_t> frame) {
    client.out.insert(client.out.end(), frame.begin(), frame.end());
}

bool Server::flush(Client& client) {
    const protocol::WriteAllResult sent = protocol::writeAllOrGiveUp(
        client.fd, protocol::Descriptor::Socket, client.out, MSG_DONTWAIT);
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
        reply(it->second, mbapReply(answer.transaction, answer.unit, answer.pdu));
        if (!flush(it->second))
            drop(answer.client, "does not take its replies");
    }
}

void Server::drop(ClientId id, const std::string& why) {
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    if (!why.empty())
        logLine("client " + it->second.peer + " disconnected: " + why);
    close(it->second.fd);
    clients_.erase(it);
    queue_.forget(id);
    metrics_.setClients(static_cast<int>(clients_.size()));
}

int Server::pollTimeoutMs() const {
    std::optional<Clock::time_point> soonest;
    auto consider = [&](Clock::time_point when) {
        if (!soonest || when < *soonest)
            soonest = when;
    };
    for (const auto& [id, client] : clients_)
        if (client.partSince)
            consider(*client.partSince + policy_.requestStall);
    for (const auto& scraper : scrapers_)
        consider(scraper.since + kScrapeTimeout);
    if (!soonest)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*soonest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void Server::dropStalled() {
    const auto now = Clock::now();
    std::vector<ClientId> stalled;
    for (const auto& [id, client] : clients_)
        if (client.partSince && now >= *client.partSince + policy_.requestStall)
            stalled.push_back(id);
    for (const ClientId id : stalled)
        drop(id, "stalled in the middle of a request");
    for (auto& scraper : scrapers_)
        if (now >= scraper.since + kScrapeTimeout) {
            close(scraper.fd);
            scraper.fd = -1;
        }
    std::erase_if(scrapers_, [](const HttpClient& s) { return s.fd < 0; });
}

void Server::acceptScrapers() {
    for (;;) {
        NetAddress peer;
        const int fd = metricsListener_->accept(&peer);
        if (fd < 0)
            return;
        if (!isAllowed(peer, policy_.allow) || static_cast<int>(scrapers_.size()) >= kMaxScrapers) {
            close(fd);
            logLine("metrics client " + hostPort(peer) + " refused");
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
    const protocol::WriteAllResult sent = protocol::writeAllOrGiveUp(
        scraper.fd, protocol::Descriptor::Socket,
        {reinterpret_cast<const std::uint8_t*>(scraper.out.data()), scraper.out.size()},
        MSG_DONTWAIT);
    scraper.out.erase(0, sent.bytes);
    if (sent.error == EAGAIN && !scraper.out.empty())
        return;
    close(scraper.fd);
    scraper.fd = -1;
}

} // namespace gateway
