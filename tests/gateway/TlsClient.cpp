// SPDX-License-Identifier: MIT
#include "TlsClient.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvell::gateway::test {

namespace {

constexpr timeval kWait{10, 0};

} // namespace

namespace {

// Once the gateway's Finished has come, what we send stays in the kernel until uncorked.
void corkAfterServerFinished(int writing, int /*version*/, int type, const void* bytes,
                             std::size_t size, SSL* ssl, void* /*arg*/) {
    if (writing == 0 && type == SSL3_RT_HANDSHAKE && size > 0 &&
        static_cast<const std::uint8_t*>(bytes)[0] == SSL3_MT_FINISHED) {
        const int on = 1;
        setsockopt(SSL_get_fd(ssl), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
}

} // namespace

TlsClient::TlsClient(std::uint16_t port, const std::string& certificates, const std::string& name,
                     SSL_SESSION* resume, Finished finished) {
    std::string why;
    context_ = mbaps::newContext(false, &why);
    if (!context_ || !mbaps::loadTrust(context_.get(), certificates + "/ca.pem", "", &why))
        return;
    if (!name.empty() && !mbaps::loadIdentity(context_.get(), certificates + "/" + name + ".pem",
                                              certificates + "/" + name + ".key", &why))
        return;
    // No cache of its own: freeing it with the client would spoil the session kept for resuming.
    SSL_CTX_set_session_cache_mode(context_.get(), SSL_SESS_CACHE_OFF);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &kWait, sizeof kWait);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &kWait, sizeof kWait);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    SSL_set1_host(ssl_.get(), "localhost");
    if (resume != nullptr)
        SSL_set_session(ssl_.get(), resume);
    if (finished == Finished::Held) {
        SSL_set_msg_callback(ssl_.get(), &corkAfterServerFinished);
        corked_ = true;
    }
    handshaken_ = SSL_connect(ssl_.get()) == 1;
    SSL_set_msg_callback(ssl_.get(), nullptr);
    ERR_clear_error();
}

void TlsClient::uncork() {
    if (!corked_)
        return;
    corked_ = false;
    const int off = 0;
    setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
}

TlsClient::~TlsClient() {
    if (ssl_ && handshaken_) {
        (void)SSL_shutdown(ssl_.get());
        // Freed otherwise unshut, OpenSSL would take the session for a bad one and spoil it
        // for resumption.
        SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    }
    ssl_.reset();
    if (fd_ >= 0)
        close(fd_);
}

bool TlsClient::resumed() const {
    return ssl_ && SSL_session_reused(ssl_.get()) == 1;
}

std::string TlsClient::localAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::string TlsClient::peerSerial() const {
    const X509* peer = ssl_ ? SSL_get0_peer_certificate(ssl_.get()) : nullptr;
    if (peer == nullptr)
        return "";
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(peer), nullptr);
    char* hex = BN_bn2hex(number);
    std::string serial(hex);
    OPENSSL_free(hex);
    BN_free(number);
    return serial;
}

mbaps::SessionPtr TlsClient::session() const {
    return mbaps::SessionPtr(ssl_ ? SSL_get1_session(ssl_.get()) : nullptr);
}

void TlsClient::noteFailure() {
    const unsigned long error = ERR_peek_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    failure_ = reason != nullptr ? reason : "";
    ERR_clear_error();
}

bool TlsClient::fill(std::size_t count) {
    while (pending_.size() < count) {
        std::uint8_t buffer[512];
        std::size_t got = 0;
        if (SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &got) != 1) {
            noteFailure();
            return false;
        }
        pending_.insert(pending_.end(), buffer, buffer + got);
    }
    return true;
}

namespace {

Bytes mbapFrame(std::uint16_t transaction, std::uint8_t unit, const Bytes& pdu) {
    Bytes frame{static_cast<std::uint8_t>(transaction >> 8),
                static_cast<std::uint8_t>(transaction & 0xFF),
                0,
                0,
                static_cast<std::uint8_t>((pdu.size() + 1) >> 8),
                static_cast<std::uint8_t>((pdu.size() + 1) & 0xFF),
                unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

} // namespace

std::vector<TcpReply> TlsClient::burst(std::uint8_t unit, const Bytes& pdu, int count) {
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        const Bytes frame = mbapFrame(static_cast<std::uint16_t>(i), unit, pdu);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    std::vector<TcpReply> replies;
    std::size_t sent = 0;
    if (!handshaken_ || SSL_write_ex(ssl_.get(), frames.data(), frames.size(), &sent) != 1) {
        noteFailure();
        return replies;
    }
    for (int i = 0; i < count; ++i) {
        auto reply = receive();
        if (!reply)
            break;
        replies.push_back(std::move(*reply));
    }
    return replies;
}

std::optional<TcpReply> TlsClient::call(std::uint16_t transaction, std::uint8_t unit,
                                        const Bytes& pdu) {
    if (!handshaken_)
        return std::nullopt;
    const Bytes frame = mbapFrame(transaction, unit, pdu);
    std::size_t sent = 0;
    if (SSL_write_ex(ssl_.get(), frame.data(), frame.size(), &sent) != 1) {
        noteFailure();
        return std::nullopt;
    }
    uncork();
    return receive();
}

std::optional<TcpReply> TlsClient::receive() {
    if (!fill(7))
        return std::nullopt;
    const std::size_t length = (std::size_t{pending_[4]} << 8) | pending_[5];
    if (length < 1 || !fill(6 + length))
        return std::nullopt;
    TcpReply reply;
    reply.transaction = static_cast<std::uint16_t>((pending_[0] << 8) | pending_[1]);
    reply.unit = pending_[6];
    reply.pdu.assign(pending_.begin() + 7,
                     pending_.begin() + static_cast<std::ptrdiff_t>(6 + length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(6 + length));
    return reply;
}

bool TlsClient::closedByPeer() {
    if (!ssl_)
        return true;
    std::uint8_t byte = 0;
    std::size_t got = 0;
    const int ret = SSL_read_ex(ssl_.get(), &byte, 1, &got);
    const int error = ret == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), ret);
    ERR_clear_error();
    // A read that timed out (the gateway kept the connection) reads as a syscall error with
    // EAGAIN; every other failure is the end.
    const bool timedOut =
        error == SSL_ERROR_WANT_READ || (error == SSL_ERROR_SYSCALL && errno == EAGAIN);
    return ret != 1 && !timedOut;
}

} // namespace zarvell::gateway::test
