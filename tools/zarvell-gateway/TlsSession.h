// SPDX-License-Identifier: MIT
// One secure client's TLS over its non-blocking socket: the handshake taken a step at a time as
// the socket allows, then records read and written the same way. Nothing here waits; each call
// says whether it needs the socket readable or writable before it can go on.
#ifndef ZARVELL_GATEWAY_TLS_SESSION_H
#define ZARVELL_GATEWAY_TLS_SESSION_H

#include "RolePolicy.h"

#include <mbaps/Tls.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace zarvell::gateway {

class TlsSession {
public:
    // fd stays the caller's; the session only reads and writes it. roles: whether a certificate
    // without a role may come in.
    TlsSession(SSL_CTX* context, int fd, std::shared_ptr<const RolePolicy> roles);
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The context's check of a client certificate: OpenSSL's, then its role.
    static int verifyCertificate(int preverified, X509_STORE_CTX* store);

    enum class Step { Done, Waiting, Failed };
    Step handshake();
    // After Step::Failed: why, in a technician's words, and a short label for the metrics.
    const std::string& failure() const { return failure_; }
    const std::string& failureLabel() const { return label_; }
    bool resumed() const;
    X509* peerCertificate() const; // not owned; valid while the session lives

    struct Io {
        enum class State { Ok, Blocked, Closed, Failed };
        std::size_t bytes = 0;
        State state = State::Ok;
    };
    Io read(std::span<std::uint8_t> into);
    Io write(std::span<const std::uint8_t> bytes);
    // Bytes already decrypted, which poll() cannot see on the socket.
    bool pending() const;
    // What an unfinished handshake waits for: the socket writable (else readable).
    bool handshakeWantsWrite() const { return wantWrite_; }
    // A read that waits for the socket to take bytes, a write that waits for bytes to come
    // (TLS may need either way for the other): poll for those as well.
    bool readWantsWrite() const { return readWantsWrite_; }
    bool writeWantsRead() const { return writeWantsRead_; }
    // A close_notify, if the socket takes it now; never waits.
    void close();

private:
    // The outcome of a call that returned ret, with wantRead_/wantWrite_ set.
    Io::State settle(int ret);
    void explainHandshakeFailure(int error);

    std::shared_ptr<const RolePolicy> roles_;
    std::string roleRefusal_; // why the certificate's role kept it out
    mbaps::SslPtr ssl_;
    bool wantRead_ = false;
    bool wantWrite_ = false;
    bool readWantsWrite_ = false;
    bool writeWantsRead_ = false;
    std::string failure_;
    std::string label_;
};

} // namespace zarvell::gateway

#endif
