// SPDX-License-Identifier: MIT
// The network side, on one thread: takes Modbus TCP clients (only from allowed addresses, up to
// a limit), cuts their streams into requests, queues them for the line and sends each answer to
// the client that asked; disconnects a client that sends what is not Modbus TCP or stalls in the
// middle of a request; serves the metrics page.
#ifndef ZARVELL_GATEWAY_SERVER_H
#define ZARVELL_GATEWAY_SERVER_H

#include "Listener.h"
#include "MbapStream.h"
#include "Metrics.h"
#include "NetAddress.h"
#include "RequestQueue.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

struct ServerPolicy {
    std::vector<AddressRange> allow; // besides loopback
    int maxClients = 256;
    std::chrono::milliseconds requestStall{10000}; // a request half-sent this long: disconnect
};

class Server {
public:
    Server(ServerPolicy policy, RequestQueue& queue, Metrics& metrics);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool listen(const NetAddress& modbus, const std::optional<NetAddress>& metrics,
                std::string* error);
    const NetAddress& modbusAddress() const { return modbus_.bound(); }
    std::optional<NetAddress> metricsAddress() const;

    // Serves until stopFd becomes readable.
    void run(int stopFd);

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string peer;
        MbapStream stream;
        std::optional<Clock::time_point> partSince; // when the unfinished request began
        std::vector<std::uint8_t> out;
    };
    struct HttpClient {
        int fd = -1;
        std::string in;
        std::string out;
        Clock::time_point since;
    };

    void acceptClients();
    void acceptScrapers();
    // False when the client is to go.
    bool readFrom(ClientId id, Client& client);
    bool handle(ClientId id, Client& client, ClientRequest request);
    bool flush(Client& client);
    void reply(Client& client, std::vector<std::uint8_t> frame);
    void drop(ClientId id, const std::string& why);
    void deliverAnswers();
    void serveScraper(HttpClient& scraper, bool readable);
    int pollTimeoutMs() const;
    void dropStalled();

    ServerPolicy policy_;
    RequestQueue& queue_;
    Metrics& metrics_;
    Listener modbus_;
    std::optional<Listener> metricsListener_;
    std::map<ClientId, Client> clients_;
    std::vector<HttpClient> scrapers_;
    ClientId nextId_ = 1;
};

} // namespace gateway

#endif
