// SPDX-License-Identifier: MIT
// The secure listeners' TLS material and roles, loaded together and replaced together: at start,
// and again at SIGHUP, when a file that does not load leaves the ones in use as they are.
#ifndef ZARVELL_GATEWAY_TLS_CONTEXT_H
#define ZARVELL_GATEWAY_TLS_CONTEXT_H

#include "RolePolicy.h"

#include <mbaps/Tls.h>

#include <chrono>
#include <memory>
#include <string>

namespace zarvell::gateway {

struct TlsFiles {
    std::string cert;     // the gateway's certificate (its chain after it)
    std::string key;      // its private key, readable by no other user
    std::string clientCa; // the CAs whose client certificates are let in
    std::string crl;      // optional: their revocations
    std::string roles;    // optional: the roles file; without it every trusted client may do all
};

class TlsContext {
public:
    explicit TlsContext(TlsFiles files) : files_(std::move(files)) {}

    // Loads every file; on failure keeps what was loaded before and says why.
    bool load(std::string* why);
    SSL_CTX* context() const { return context_.get(); }
    const RolePolicy& roles() const { return *roles_; }
    // Kept by each session's handshake, which checks the role before it lets a client in.
    const std::shared_ptr<const RolePolicy>& sharedRoles() const { return roles_; }
    const TlsFiles& files() const { return files_; }
    // When the gateway's own certificate runs out, for the start and reload lines.
    std::string expiry() const;

private:
    TlsFiles files_;
    mbaps::SslCtxPtr context_;
    std::shared_ptr<const RolePolicy> roles_;
};

} // namespace zarvell::gateway

#endif
