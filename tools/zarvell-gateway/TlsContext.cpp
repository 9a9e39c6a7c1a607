// SPDX-License-Identifier: MIT
#include "TlsContext.h"

#include "RolesFile.h"
#include "TlsSession.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

namespace zarvell::gateway {

namespace {

// The same for every context the gateway makes: a session resumed is one this program made.
constexpr unsigned char kSessionContext[] = "zarvell-gateway mbaps";

} // namespace

bool TlsContext::load(std::string* why) {
    mbaps::SslCtxPtr context = mbaps::newContext(true, why);
    if (!context)
        return false;
    // TLS 1.3 is preferred (the default highest); nothing below 1.2 is taken.
    if (SSL_CTX_set_session_id_context(context.get(), kSessionContext,
                                       sizeof kSessionContext - 1) != 1) {
        *why = "cannot set the session context: " + mbaps::takeErrors();
        return false;
    }
    // The role is checked with the certificate, so that a client without one is refused in the
    // handshake, with an alert it can report.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       &TlsSession::verifyCertificate);
    // One ticket per handshake: a reconnecting client uses one, and gets the next with it.
    SSL_CTX_set_num_tickets(context.get(), 1);
    if (!mbaps::loadIdentity(context.get(), files_.cert, files_.key, why) ||
        !mbaps::loadTrust(context.get(), files_.clientCa, files_.crl, why))
        return false;
    RolePolicy roles = RolePolicy::everything();
    if (!files_.roles.empty()) {
        auto read = readRolesFile(files_.roles);
        if (!read) {
            *why = read.error();
            return false;
        }
        roles = std::move(*read);
    }
    // A reconnecting client resumes with a ticket instead of a full handshake; a new context
    // has new ticket keys, so after a reload every client is checked against the new files.
    context_ = std::move(context);
    roles_ = std::make_shared<const RolePolicy>(std::move(roles));
    return true;
}

std::string TlsContext::expiry() const {
    const X509* certificate = context_ ? SSL_CTX_get0_certificate(context_.get()) : nullptr;
    if (certificate == nullptr)
        return "";
    BIO* text = BIO_new(BIO_s_mem());
    if (text == nullptr)
        return "";
    ASN1_TIME_print(text, X509_get0_notAfter(certificate));
    char* data = nullptr;
    const long size = BIO_get_mem_data(text, &data);
    std::string out(data, static_cast<std::size_t>(size > 0 ? size : 0));
    BIO_free(text);
    return out;
}

} // namespace zarvell::gateway
