// SPDX-License-Identifier: MIT
// OpenSSL's handles owned, a context's identity and trust loaded from PEM files, and what OpenSSL
// reports said in words a technician reads.
#ifndef MBAPS_TLS_H
#define MBAPS_TLS_H

#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace mbaps {

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SessionFree {
    void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using SessionPtr = std::unique_ptr<SSL_SESSION, SessionFree>;

// A context for one end: TLS 1.2 at least, the peer's certificate required and verified.
SslCtxPtr newContext(bool server, std::string* why);

// The certificate (its chain after it in the file) and its private key, checked to belong together.
bool loadIdentity(SSL_CTX* context, const std::string& certPath, const std::string& keyPath,
                  std::string* why);
// The CAs whose certificates are trusted; with crlPath, the revocations checked for each peer.
bool loadTrust(SSL_CTX* context, const std::string& caPath, const std::string& crlPath,
               std::string* why);

// What went wrong on this thread in OpenSSL's words ("wrong version number"), its queue emptied.
std::string takeErrors();
// A certificate check's result as the rest of a sentence about the certificate: "has expired",
// "is not valid yet", "is revoked", "is not signed by " + signer.
std::string verifyPhrase(long result, const std::string& signer);

} // namespace mbaps

#endif
