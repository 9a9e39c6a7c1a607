// SPDX-License-Identifier: MIT
// The gateway's rig with a secure listener beside the plain one: certificates made with openssl
// for the test suite (make-certificates.sh: a CA, the gateway, operator, viewer, no role, expired,
// not yet valid, revoked, another CA's), copied for each test so that a test may renew or spoil
// them, and a roles file the test writes.
#ifndef GATEWAY_TESTS_SECURE_RIG_H
#define GATEWAY_TESTS_SECURE_RIG_H

#include "GatewayRig.h"
#include "TlsClient.h"

#include <memory>
#include <string>
#include <vector>

namespace zarvell::gateway::test {

inline constexpr const char* kRoles = R"(default-role = "viewer"
[roles.viewer]
functions = ["read"]
[roles.operator]
functions = ["read", "write"]
)";

class SecureRig : public GatewayRig {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The gateway with the line plugged, a plain and a secure listener, the CRL and roles.
    void startSecure(const std::string& roles = kRoles, const std::vector<std::string>& extra = {});
    // The options that make a secure listener of this test's files.
    std::vector<std::string> secureOptions() const;

    std::unique_ptr<TlsClient>
    tlsClient(const std::string& name, SSL_SESSION* resume = nullptr,
              TlsClient::Finished finished = TlsClient::Finished::Sent) const {
        return std::make_unique<TlsClient>(securePort_, files_, name, resume, finished);
    }
    std::unique_ptr<ModbusClient> plainClient() const {
        return std::make_unique<ModbusClient>(plainPort_);
    }
    // This test's copy of a file of the certificates' folder, or another file beside them.
    std::string file(const std::string& name) const { return files_ + "/" + name; }
    void writeFile(const std::string& name, const std::string& text) const;
    void copyFile(const std::string& from, const std::string& to) const;

    std::uint16_t securePort_ = 0;
    std::uint16_t plainPort_ = 0;

private:
    static std::string made_; // the suite's certificates
    std::string files_;       // this test's copy
};

} // namespace zarvell::gateway::test

#endif
