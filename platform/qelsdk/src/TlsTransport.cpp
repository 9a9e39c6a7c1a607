// SPDX-License-Identifier: MIT
#include "TlsTransport.h"

#include <mbaps/RoleExtension.h>
#include <protocol/FunctionCodes.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace qelsdk::detail {

namespace {

namespace fc = protocol::function;

// Waits for fd to be ready for events by deadline: 1 ready, 0 time out, -errno failure.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{fd, events, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready < 0 ? -errno : ready;
    }
}

bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// An alert the gateway sent about our certificate, in words; empty for any other failure.
std::string refusalOf(int reason) {
    switch (reason) {
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
        return "it requires a certificate";
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
        return "it does not trust its CA";
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
        return "it has expired";
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
        return "it is revoked";
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        return "its role or its certificate is not accepted there";
    default:
        return "";
    }
}

bool isWrite(std::uint8_t function) {
    return function == fc::kWriteSingleCoil || function == fc::kWriteSingleRegister ||
           function == fc::kWriteMultipleCoils || function == fc::kWriteMultipleRegisters;
}

} // namespace

TlsTransport::TlsTransport(NetworkTarget target, config::TlsFiles files)
    : target_(std::move(target)), files_(std::move(files)), name_(target_.name()),
      serverName_(files_.serverName.value_or(target_.host)) {}

TlsTransport::~TlsTransport() {
    // A close_notify if the socket takes it at once; the gateway sees a clean end either way.
    if (ssl_ && SSL_is_init_finished(ssl_.get()) == 1)
        (void)SSL_shutdown(ssl_.get());
    ERR_clear_error();
}

Status TlsTransport::setUp() {
    std::string why;
    context_ = mbaps::newContext(false, &why);
    if (!context_)
        return failure(ErrorCode::IoError, why);
    if (!mbaps::loadIdentity(context_.get(), files_.cert, files_.key, &why) ||
        !mbaps::loadTrust(context_.get(), files_.ca, "", &why))
        return failure(ErrorCode::PermissionDenied, "mbaps://" + name_ + ": " + why);
    // Tickets the gateway sends are kept, one at a time, for the next connection.
    SSL_CTX_set_session_cache_mode(context_.get(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context_.get(), &TlsTransport::keepSession);
    role_.reset();
    const mbaps::CertificateRole own =
        mbaps::certificateRole(SSL_CTX_get0_certificate(context_.get()));
    if (own.found == mbaps::CertificateRole::Found::Role)
        role_ = own.role;
    return {};
}

int TlsTransport::keepSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TlsTransport*>(SSL_get_app_data(ssl));
    if (self == nullptr)
        return 0;
    self->session_.reset(session);
    return 1; // the session is ours now
}

Outcome<std::unique_ptr<TlsTransport>> TlsTransport::open(const NetworkTarget& target,
                                                          const config::TlsFiles& files,
                                                          Clock::time_point deadline) {
    std::unique_ptr<TlsTransport> transport(new TlsTransport(target, files));
    if (Status ready = transport->setUp(); !ready)
        return ready.failure();
    if (Status connected = transport->connect(Where{transport->name_, 0}, deadline); !connected)
        return connected.failure();
    return transport;
}

bool TlsTransport::resumed() const {
    return ssl_ && SSL_session_reused(ssl_.get()) == 1;
}

Status TlsTransport::connect(const Where&, Clock::time_point deadline) {
    if (ssl_)
        return {};
    auto connection = TcpConnection::open(target_, deadline);
    if (!connection)
        return connection.failure();
    connection_ = std::move(*connection);
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_) {
        connection_.reset();
        return failure(ErrorCode::IoError, "cannot start TLS: " + mbaps::takeErrors());
    }
    SSL_set_app_data(ssl_.get(), this);
    SSL_set_fd(ssl_.get(), connection_->fd());
    SSL_set_connect_state(ssl_.get());
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl_.get());
    if (isAddress(serverName_)) {
        X509_VERIFY_PARAM_set1_ip_asc(check, serverName_.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_.get(), serverName_.c_str());
        SSL_set1_host(ssl_.get(), serverName_.c_str());
    }
    if (session_)
        SSL_set_session(ssl_.get(), session_.get());
    if (Status done = handshake(deadline); !done) {
        session_.reset();
        dropConnection();
        return done;
    }
    return {};
}

Status TlsTransport::handshake(Clock::time_point deadline) {
    const Where where{name_, 0};
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int ret = SSL_connect(ssl_.get());
        if (ret == 1)
            return {};
        const int error = SSL_get_error(ssl_.get(), ret);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const int ready = waitFor(connection_->fd(),
                                      error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
            if (ready > 0)
                continue;
            return failureWith(where, ErrorCode::NoResponse, "no TLS handshake in time",
                               "no TLS handshake with " + name_ + " in time (is it mbaps://?)");
        }
        const unsigned long first = ERR_peek_error();
        const long verified = SSL_get_verify_result(ssl_.get());
        ERR_clear_error();
        if (ERR_GET_REASON(first) == SSL_R_CERTIFICATE_VERIFY_FAILED && verified != X509_V_OK) {
            const std::string phrase =
                verified == X509_V_ERR_HOSTNAME_MISMATCH ||
                        verified == X509_V_ERR_IP_ADDRESS_MISMATCH
                    ? "does not name " + serverName_ + " (server-name in the port file)"
                    : mbaps::verifyPhrase(verified, "the CA in " + files_.ca);
            return failureWith(where, ErrorCode::PermissionDenied,
                               "the gateway's certificate " + phrase,
                               "the gateway's certificate " + phrase + " (" + name_ + ")");
        }
        if (const std::string refusal = refusalOf(ERR_GET_REASON(first)); !refusal.empty())
            return failureWith(where, ErrorCode::PermissionDenied,
                               "the gateway refused our certificate (" + refusal + ")",
                               "the gateway " + name_ + " refused our certificate " + files_.cert +
                                   " (" + refusal + ")");
        if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN || first == 0)
            return failureWith(where, ErrorCode::DeviceLost,
                               "the connection closed in the TLS handshake",
                               name_ + " closed the connection in the TLS handshake (a plain "
                                       "Modbus TCP port? mbaps:// needs a secure gateway)");
        const char* text = ERR_reason_error_string(first);
        const std::string why = text != nullptr ? text : "unknown TLS error";
        return failureWith(where, ErrorCode::IoError, "TLS handshake failed: " + why,
                           "TLS handshake with " + name_ + " failed: " + why);
    }
}

int TlsTransport::noteTlsFailure(int sslError) {
    const unsigned long first = ERR_peek_error();
    ERR_clear_error();
    // A session that ended in a failure is not offered again.
    session_.reset();
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && errno == 0))
        return ECONNRESET;
    if (sslError == SSL_ERROR_SYSCALL)
        return errno;
    // With TLS 1.3 the gateway judges our certificate after our side of the handshake is done:
    // its refusal comes as an alert in place of the first reply.
    if (const std::string refusal = refusalOf(ERR_GET_REASON(first)); !refusal.empty())
        failure_ = "the gateway refused our certificate (" + refusal + ")";
    else
        failure_ = std::string("TLS failed: ") +
                   (ERR_reason_error_string(first) ? ERR_reason_error_string(first) : "unknown");
    return EPROTO;
}

IoResult TlsTransport::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    if (!ssl_)
        return {0, ENOTCONN};
    IoResult result;
    while (result.bytes < bytes.size()) {
        ERR_clear_error();
        errno = 0;
        std::size_t sent = 0;
        const int ret = SSL_write_ex(ssl_.get(), bytes.data() + result.bytes,
                                     bytes.size() - result.bytes, &sent);
        if (ret == 1) {
            result.bytes += sent;
            continue;
        }
        const int error = SSL_get_error(ssl_.get(), ret);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            result.error = noteTlsFailure(error);
            return result;
        }
        const int ready =
            waitFor(connection_->fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
        if (ready < 0)
            result.error = -ready;
        if (ready <= 0)
            return result;
    }
    return result;
}

IoResult TlsTransport::read(std::span<std::uint8_t> into, Clock::time_point until) {
    if (!ssl_)
        return {0, ENOTCONN};
    IoResult result;
    for (;;) {
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        const int ret = SSL_read_ex(ssl_.get(), into.data(), into.size(), &got);
        if (ret == 1) {
            result.bytes = got;
            return result;
        }
        const int error = SSL_get_error(ssl_.get(), ret);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            result.error = noteTlsFailure(error);
            return result;
        }
        // A ticket or a key update may come before the reply: read on until the reply or until.
        const int ready =
            waitFor(connection_->fd(), error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until);
        if (ready < 0)
            result.error = -ready;
        if (ready <= 0)
            return result;
    }
}

std::size_t TlsTransport::discardInput() {
    if (!ssl_)
        return 0;
    // Only what is there now, without waiting: the socket is non-blocking.
    std::uint8_t sink[256];
    std::size_t discarded = 0;
    while (discarded < 65536) {
        std::size_t got = 0;
        if (SSL_read_ex(ssl_.get(), sink, sizeof sink, &got) != 1)
            break;
        discarded += got;
    }
    ERR_clear_error();
    return discarded;
}

void TlsTransport::dropConnection() {
    // A connection dropped because the Modbus stream may be out of step leaves the session good:
    // marked shut, OpenSSL does not spoil it for the next connection's resumption.
    if (ssl_)
        SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    ssl_.reset();
    connection_.reset();
}

Error TlsTransport::explain(const Where& where, Error error, std::uint8_t function) {
    if (!failure_.empty()) {
        const std::string why = std::exchange(failure_, {});
        return failureWith(where, ErrorCode::PermissionDenied, why,
                           std::string(name_) + ": " + why + ", unit " +
                               std::to_string(where.unit));
    }
    // The gateway answers a request outside our role's rights with exception 1.
    if (error.code == ErrorCode::Exception && error.exceptionCode == 1 && role_) {
        const std::string what = isWrite(function) ? "write" : function <= 4 ? "read" : "do this";
        const std::string reason = "role " + *role_ + " may not " + what + " (exception 1)";
        Error refused =
            failureWith(where, ErrorCode::Exception, reason,
                        reason + " on unit " + std::to_string(where.unit) + " of " + name_);
        refused.exceptionCode = 1;
        return refused;
    }
    return error;
}

} // namespace qelsdk::detail
