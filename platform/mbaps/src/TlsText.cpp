// SPDX-License-Identifier: MIT
#include "mbaps/KeyFile.h"
#include "mbaps/Tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace mbaps {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memoryOf(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

bool fail(std::string* why, std::string text) {
    ERR_clear_error();
    *why = std::move(text);
    return false;
}

} // namespace

SslCtxPtr newContext(bool server, std::string* why) {
    SslCtxPtr context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    if (!context) {
        *why = "cannot make a TLS context: " + takeErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // A peer that closes without close_notify has closed; Modbus frames carry their own length.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // Writes from a buffer that moves as it is sent, in parts on a non-blocking socket.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE |
                                        SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                        SSL_MODE_RELEASE_BUFFERS);
    return context;
}

bool loadIdentity(SSL_CTX* context, const std::string& certPath, const std::string& keyPath,
                  std::string* why) {
    const auto certText = readPemFile(certPath, Secrecy::Public, why);
    if (!certText)
        return false;
    auto keyText = readPemFile(keyPath, Secrecy::Private, why);
    if (!keyText)
        return false;
    const BioPtr certs = memoryOf(*certText);
    X509* leaf = PEM_read_bio_X509_AUX(certs.get(), nullptr, nullptr, nullptr);
    if (leaf == nullptr)
        return fail(why, certPath + " holds no PEM certificate");
    const bool used = SSL_CTX_use_certificate(context, leaf) == 1;
    X509_free(leaf);
    if (!used)
        return fail(why, certPath + ": " + takeErrors());
    SSL_CTX_clear_chain_certs(context);
    while (X509* more = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr))
        if (SSL_CTX_add0_chain_cert(context, more) != 1) {
            X509_free(more);
            return fail(why, certPath + ": " + takeErrors());
        }
    ERR_clear_error(); // the end of the chain reads as "no start line"
    const BioPtr keyBio = memoryOf(*keyText);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
    forget(*keyText);
    if (key == nullptr)
        return fail(why, keyPath + " holds no PEM private key (or it is encrypted)");
    const bool keyUsed = SSL_CTX_use_PrivateKey(context, key) == 1;
    EVP_PKEY_free(key);
    if (!keyUsed)
        return fail(why, keyPath + ": " + takeErrors());
    if (SSL_CTX_check_private_key(context) != 1)
        return fail(why, keyPath + " is not the key of the certificate in " + certPath);
    return true;
}

bool loadTrust(SSL_CTX* context, const std::string& caPath, const std::string& crlPath,
               std::string* why) {
    const auto caText = readPemFile(caPath, Secrecy::Public, why);
    if (!caText)
        return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    const BioPtr cas = memoryOf(*caText);
    int count = 0;
    while (X509* ca = PEM_read_bio_X509(cas.get(), nullptr, nullptr, nullptr)) {
        // A server names them in its certificate request (a client's list goes unused).
        const bool added =
            X509_STORE_add_cert(store, ca) == 1 && SSL_CTX_add_client_CA(context, ca) == 1;
        X509_free(ca);
        if (!added)
            return fail(why, caPath + ": " + takeErrors());
        ++count;
    }
    ERR_clear_error();
    if (count == 0)
        return fail(why, caPath + " holds no PEM certificate");
    if (crlPath.empty())
        return true;
    const auto crlText = readPemFile(crlPath, Secrecy::Public, why);
    if (!crlText)
        return false;
    const BioPtr crls = memoryOf(*crlText);
    int crlCount = 0;
    while (X509_CRL* crl = PEM_read_bio_X509_CRL(crls.get(), nullptr, nullptr, nullptr)) {
        const bool added = X509_STORE_add_crl(store, crl) == 1;
        X509_CRL_free(crl);
        if (!added)
            return fail(why, crlPath + ": " + takeErrors());
        ++crlCount;
    }
    ERR_clear_error();
    if (crlCount == 0)
        return fail(why, crlPath + " holds no PEM CRL");
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    return true;
}

std::string takeErrors() {
    std::string text;
    while (const unsigned long error = ERR_get_error()) {
        const char* reason = ERR_reason_error_string(error);
        if (!text.empty())
            text += "; ";
        text += reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(error));
    }
    return text.empty() ? "unknown TLS error" : text;
}

std::string verifyPhrase(long result, const std::string& signer) {
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "is not valid yet";
    case X509_V_ERR_CERT_REVOKED:
        return "is revoked";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return "is not signed by " + signer;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
        return "cannot be checked: no CRL of its CA was given";
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return "cannot be checked: the CRL has expired (renew it)";
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return "cannot be checked: the CRL is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "is for another name";
    case X509_V_ERR_INVALID_PURPOSE:
        return "is not for this use (its extended key usage)";
    default:
        return std::string("was refused: ") + X509_verify_cert_error_string(result);
    }
}

} // namespace mbaps
