// SPDX-License-Identifier: MIT
// A Modbus over TLS client for the secure gateway's tests, on OpenSSL: it presents the named
// certificate (or none), trusts the tests' CA, and sends MBAP frames inside TLS. Every wait is
// bounded only so that a broken gateway fails a test instead of hanging it.
#ifndef GATEWAY_TESTS_TLS_CLIENT_H
#define GATEWAY_TESTS_TLS_CLIENT_H

#include "ModbusClient.h"

#include <mbaps/Tls.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::gateway::test {

class TlsClient {
public:
    // certificates: the folder of make-certificates.sh; name: its NAME.pem and NAME.key, or
    // empty for no certificate. resume: a session of an earlier connection to offer.
    // Held: the end of our handshake is held back and sent in one segment with the first request,
    // so that the gateway has the request unread when it judges our certificate.
    enum class Finished { Sent, Held };
    TlsClient(std::uint16_t port, const std::string& certificates, const std::string& name,
              SSL_SESSION* resume = nullptr, Finished finished = Finished::Sent);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Our side of the handshake done (with TLS 1.3 the gateway may still refuse us after it).
    bool handshaken() const { return handshaken_; }
    bool resumed() const;
    // "127.0.0.1:PORT" as the gateway sees this client.
    std::string localAddress() const;
    // The gateway's certificate's serial number, in hex.
    std::string peerSerial() const;
    // The session to resume with, once a reply has brought its ticket.
    mbaps::SessionPtr session() const;

    std::optional<TcpReply> call(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu);
    // True when the gateway ends the connection (an alert, close_notify or a plain close).
    bool closedByPeer();
    // What OpenSSL said when the last call failed ("tlsv1 alert access denied"), or "".
    const std::string& lastFailure() const { return failure_; }
    // Requests written in one go (one TLS record for up to 16 KiB), their replies read back.
    std::vector<TcpReply> burst(std::uint8_t unit, const Bytes& pdu, int count);

private:
    std::optional<TcpReply> receive();
    bool fill(std::size_t count);

    int fd_ = -1;
    mbaps::SslCtxPtr context_;
    mbaps::SslPtr ssl_;
    bool handshaken_ = false;
    bool corked_ = false;
    void noteFailure();
    void uncork();

    Bytes pending_;
    std::string failure_;
};

} // namespace zarvell::gateway::test

#endif
