// SPDX-License-Identifier: MIT
// The network side, on one thread: takes Modbus TCP clients (only from allowed addresses, up to
// a limit, the longest idle making room for a new one), cuts their streams into requests, answers
// at once what needs no line, queues the rest for the line and sends each answer to the client
// that asked; disconnects a client that sends what is not Modbus TCP, stalls in the middle of a
// request or stays silent too long; serves the metrics page. On a secure listener (mbaps://) a
// client is taken only after a TLS handshake with a trusted certificate, and each request is
// checked against the rights of the certificate's role.
#ifndef ZARVELL_GATEWAY_SERVER_H
#define ZARVELL_GATEWAY_SERVER_H

#include "Listener.h"
#include "Metrics.h"
#include "NetAddress.h"
#include "RequestQueue.h"
#include "TlsContext.h"
#include "TlsSession.h"

#include <service/Signals.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace zarvell::gateway {

struct ServerPolicy {
    std::vector<AddressRange> allow; // besides loopback
    int maxClients = 256;
    std::chrono::milliseconds requestStall{10000};     // a request half-sent this long: disconnect
    std::chrono::milliseconds idleTimeout{60000};      // silent this long: disconnect (0: never)
    std::chrono::milliseconds handshakeTimeout{10000}; // a TLS handshake unfinished this long
};

// Descriptors the gateway needs besides its clients: the listeners, the signal and answer
// descriptors, the line, the logger, standard streams and the spare kept for
// refusing a connection when no other descriptor is left, and the refused secure clients whose
// connections are closing.
inline constexpr int kMaxClosing = 8;
inline constexpr int kDescriptorsBesidesClients = 32;
inline constexpr int kMaxScrapers = 8;

class Server {
public:
    Server(ServerPolicy policy, RequestQueue& queue, Metrics& metrics);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // tls: the TLS material and roles of the secure listeners (needed when there is one).
    bool listen(const std::vector<ListenAddress>& modbus, const std::optional<NetAddress>& metrics,
                std::unique_ptr<TlsContext> tls, std::string* error);
    std::vector<ListenAddress> modbusAddresses() const;
    // SIGHUP: the TLS files and the roles read again; a file that fails keeps the ones in use.
    void reloadTls();
    std::optional<NetAddress> metricsAddress() const;

    // Serves until the watch takes a stop signal; SIGHUP calls hangUp instead.
    void run(service::SignalWatch& signals, const std::function<void()>& hangUp);

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string peer;
        protocol::mbap::Reader stream;
        std::optional<Clock::time_point> partSince; // when the unfinished request began
        std::vector<std::uint8_t> out;
        Clock::time_point lastHeard;     // its last request, or its last answer sent
        int waiting = 0;                 // requests on their way to the line
        bool inputEnded = false;         // it has half-closed: answer what it asked, then close
        std::unique_ptr<TlsSession> tls; // on a secure listener
        bool handshaking = false;
        Clock::time_point handshakeBy;
        std::string role; // its certificate's, or the default role
    };
    struct HttpClient {
        int fd = -1;
        std::string in;
        std::string out;
        Clock::time_point since;
    };

    void pollSet(int signalFd, std::vector<pollfd>& fds, std::vector<ClientId>& ids) const;
    static bool takeSignal(service::SignalWatch& signals, const std::function<void()>& hangUp);
    void serveClientIo(const std::vector<pollfd>& fds, const std::vector<ClientId>& ids);
    bool takeTurns();
    void serveScrapers(const std::vector<pollfd>& fds, std::size_t first);
    void serveClosing(const std::vector<pollfd>& fds, std::size_t first);
    void acceptClients(std::size_t listener);
    void continueHandshake(ClientId id, Client& client);
    void refuseTls(ClientId id, const std::string& label, const std::string& why);
    bool readable(const Client& client) const;
    bool permitted(ClientId id, Client& client, const ClientRequest& request, bool* alive);
    void refuseWithoutDescriptor(const Listener& listener);
    bool makeRoom(const std::string& forPeer);
    void acceptScrapers();
    // False when the client is gone.
    bool readFrom(ClientId id, Client& client);
    bool serveTurn(ClientId id, Client& client);
    bool handle(ClientId id, Client& client, ClientRequest request);
    bool answerNow(ClientId id, Client& client, const ClientRequest& request, std::uint8_t code);
    bool flush(Client& client);
    void reply(Client& client, std::vector<std::uint8_t> frame);
    void drop(ClientId id, std::optional<DropReason> reason, const std::string& why);
    void deliverAnswers();
    void closeFinished();
    void serveScraper(HttpClient& scraper, bool readable);
    int pollTimeoutMs() const;
    void dropStalledAndIdle();
    bool idle(const Client& client, Clock::time_point now) const;

    ServerPolicy policy_;
    RequestQueue& queue_;
    Metrics& metrics_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<bool> secure_; // per listener
    std::unique_ptr<TlsContext> tls_;
    std::optional<Listener> metricsListener_;
    std::map<ClientId, Client> clients_;
    std::vector<HttpClient> scrapers_;
    // Refused in the TLS handshake: shut for writing after the alert and read out until the
    // client closes (or a while), so that its request, still coming, does not make the close a
    // reset that would destroy the alert before the client reads it.
    struct Closing {
        int fd = -1;
        Clock::time_point until;
    };
    std::vector<Closing> closing_;
    ClientId nextId_ = 1;
    int spare_ = -1; // a descriptor given up to accept, and close, a connection at EMFILE
};

} // namespace zarvell::gateway

#endif
