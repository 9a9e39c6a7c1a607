// SPDX-License-Identifier: MIT
#include "TlsSession.h"

#include <mbaps/RoleExtension.h>
#include <posixio/ErrnoText.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>

namespace zarvell::gateway {

TlsSession::TlsSession(SSL_CTX* context, int fd, std::shared_ptr<const RolePolicy> roles)
    : roles_(std::move(roles)), ssl_(SSL_new(context)) {
    if (ssl_) {
        SSL_set_fd(ssl_.get(), fd);
        SSL_set_accept_state(ssl_.get());
        SSL_set_app_data(ssl_.get(), this);
    }
}

int TlsSession::verifyCertificate(int preverified, X509_STORE_CTX* store) {
    if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0)
        return preverified;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TlsSession*>(SSL_get_app_data(ssl)) : nullptr;
    if (self == nullptr || !self->roles_)
        return 1;
    const mbaps::CertificateRole role =
        mbaps::certificateRole(X509_STORE_CTX_get_current_cert(store));
    if (role.found == mbaps::CertificateRole::Found::Malformed)
        self->roleRefusal_ = role.why;
    else if (role.found == mbaps::CertificateRole::Found::None && !self->roles_->roleFor({}))
        self->roleRefusal_ =
            "its certificate carries no role and the roles file has no default-role";
    if (self->roleRefusal_.empty())
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

TlsSession::Io::State TlsSession::settle(int ret) {
    wantRead_ = false;
    wantWrite_ = false;
    switch (SSL_get_error(ssl_.get(), ret)) {
    case SSL_ERROR_NONE:
        return Io::State::Ok;
    case SSL_ERROR_WANT_READ:
        wantRead_ = true;
        return Io::State::Blocked;
    case SSL_ERROR_WANT_WRITE:
        wantWrite_ = true;
        return Io::State::Blocked;
    case SSL_ERROR_ZERO_RETURN:
        return Io::State::Closed;
    case SSL_ERROR_SYSCALL:
        // With SSL_OP_IGNORE_UNEXPECTED_EOF an end without close_notify is a zero return; what
        // is left here is a reset or another socket error.
        return (errno == EAGAIN || errno == EINTR) ? Io::State::Blocked : Io::State::Failed;
    default:
        return Io::State::Failed;
    }
}

TlsSession::Step TlsSession::handshake() {
    if (!ssl_) {
        failure_ = "cannot start TLS: " + mbaps::takeErrors();
        label_ = "other";
        return Step::Failed;
    }
    ERR_clear_error();
    errno = 0;
    const int ret = SSL_do_handshake(ssl_.get());
    if (ret == 1) {
        wantRead_ = wantWrite_ = false;
        return Step::Done;
    }
    const int error = SSL_get_error(ssl_.get(), ret);
    switch (settle(ret)) {
    case Io::State::Blocked:
        return Step::Waiting;
    case Io::State::Ok:
        return Step::Done;
    case Io::State::Closed:
    case Io::State::Failed:
        break;
    }
    explainHandshakeFailure(error);
    return Step::Failed;
}

void TlsSession::explainHandshakeFailure(int error) {
    const unsigned long first = ERR_peek_error();
    const int reason = ERR_GET_REASON(first);
    const long verified = SSL_get_verify_result(ssl_.get());
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && first == 0)) {
        label_ = "closed";
        failure_ = errno != 0 ? "the connection failed during the TLS handshake (" +
                                    posixio::errnoText(errno) + ")"
                              : "it closed the connection during the TLS handshake";
    } else if (!roleRefusal_.empty()) {
        label_ =
            roleRefusal_.starts_with("its certificate carries no role") ? "no_role" : "bad_role";
        failure_ = roleRefusal_;
    } else if (reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE) {
        label_ = "no_certificate";
        failure_ = "no client certificate";
    } else if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED && verified != X509_V_OK) {
        switch (verified) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            label_ = "expired";
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            label_ = "not_yet_valid";
            break;
        case X509_V_ERR_CERT_REVOKED:
            label_ = "revoked";
            break;
        default:
            label_ = "untrusted";
            break;
        }
        failure_ = "its certificate " + mbaps::verifyPhrase(verified, "a CA of --client-ca");
    } else if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_HTTP_REQUEST ||
               reason == SSL_R_PACKET_LENGTH_TOO_LONG || reason == SSL_R_UNKNOWN_PROTOCOL ||
               reason == SSL_R_RECORD_LENGTH_MISMATCH) {
        label_ = "not_tls";
        failure_ = "it does not speak TLS (plain Modbus TCP on the secure port?)";
    } else if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_NO_PROTOCOLS_AVAILABLE) {
        label_ = "old_tls";
        failure_ = "it offers only TLS older than 1.2";
    } else if (reason >= SSL_AD_REASON_OFFSET) {
        // An alert it sent: it refused the gateway's certificate, most often.
        label_ = "peer_alert";
        failure_ = std::string("it ended the handshake (") + ERR_reason_error_string(first) +
                   "): does it trust the gateway's certificate?";
    } else {
        label_ = "other";
        failure_ = "TLS handshake failed: " + mbaps::takeErrors();
    }
    ERR_clear_error();
}

bool TlsSession::resumed() const {
    return SSL_session_reused(ssl_.get()) == 1;
}

X509* TlsSession::peerCertificate() const {
    return SSL_get0_peer_certificate(ssl_.get());
}

TlsSession::Io TlsSession::read(std::span<std::uint8_t> into) {
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    const int ret = SSL_read_ex(ssl_.get(), into.data(), into.size(), &got);
    readWantsWrite_ = false;
    if (ret == 1)
        return {got, Io::State::Ok};
    const Io::State state = settle(ret);
    readWantsWrite_ = wantWrite_;
    ERR_clear_error();
    return {0, state == Io::State::Ok ? Io::State::Blocked : state};
}

TlsSession::Io TlsSession::write(std::span<const std::uint8_t> bytes) {
    ERR_clear_error();
    errno = 0;
    std::size_t sent = 0;
    const int ret = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &sent);
    writeWantsRead_ = false;
    if (ret == 1)
        return {sent, Io::State::Ok};
    const Io::State state = settle(ret);
    writeWantsRead_ = wantRead_;
    ERR_clear_error();
    return {0, state == Io::State::Ok ? Io::State::Blocked : state};
}

bool TlsSession::pending() const {
    return ssl_ && SSL_has_pending(ssl_.get()) == 1;
}

void TlsSession::close() {
    if (ssl_ && SSL_is_init_finished(ssl_.get()) == 1)
        (void)SSL_shutdown(ssl_.get());
    ERR_clear_error();
}

} // namespace zarvell::gateway
