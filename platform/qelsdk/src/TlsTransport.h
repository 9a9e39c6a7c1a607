// SPDX-License-Identifier: MIT
// A Modbus over TLS connection to a secure gateway (mbaps://) as a transport: the TCP connection
// and the TLS handshake both within the connect deadline, the gateway's certificate taken only
// when the port's CA signs it and it names the gateway, our own certificate presented. Dropped
// and made again like a TCP transport; a connection made again resumes the last session with
// its ticket, without a full handshake.
#ifndef QELSDK_TLS_TRANSPORT_H
#define QELSDK_TLS_TRANSPORT_H

#include "NetworkTarget.h"
#include "TcpConnection.h"
#include "Transport.h"
#include "profiles/PortFile.h"

#include <mbaps/Tls.h>

#include <memory>
#include <optional>
#include <string>

namespace qelsdk::detail {

class TlsTransport final : public Transport {
public:
    // Connected and through the handshake, or why not in a technician's words.
    static Outcome<std::unique_ptr<TlsTransport>>
    open(const NetworkTarget& target, const config::TlsFiles& files, Clock::time_point deadline);
    ~TlsTransport() override;
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    std::string_view name() const override { return name_; }
    IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    IoResult read(std::span<std::uint8_t> into, Clock::time_point until) override;
    std::size_t discardInput() override;
    bool network() const override { return true; }
    void dropConnection() override;
    Status connect(const Where& where, Clock::time_point deadline) override;
    Error explain(const Where& where, Error error, std::uint8_t function) override;

    // The role our certificate carries, as the gateway grants rights by it.
    const std::optional<std::string>& role() const { return role_; }
    // Whether the connection now open resumed an earlier session.
    bool resumed() const;

private:
    TlsTransport(NetworkTarget target, config::TlsFiles files);
    Status setUp();
    Status handshake(Clock::time_point deadline);
    // What a failed TLS call means, kept for explain(); the errno the transport reports.
    int noteTlsFailure(int sslError);
    static int keepSession(SSL* ssl, SSL_SESSION* session);

    NetworkTarget target_;
    config::TlsFiles files_;
    std::string name_;
    std::string serverName_;
    mbaps::SslCtxPtr context_;
    std::unique_ptr<TcpConnection> connection_;
    mbaps::SslPtr ssl_;
    mbaps::SessionPtr session_; // the gateway's last ticket, for the next connection
    std::optional<std::string> role_;
    std::string failure_; // a TLS failure of the last read or write, said for explain()
};

} // namespace qelsdk::detail

#endif
