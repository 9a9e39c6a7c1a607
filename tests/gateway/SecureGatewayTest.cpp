// SPDX-License-Identifier: MIT
// The secure listener (mbaps://) against clients with certificates of every kind: only those of
// the trusted CA get in, each with its role's rights; refusals are said once with the peer and
// why; a plain client and a stalled handshake are dropped while others are served; SIGHUP takes
// a renewed certificate and new roles without dropping anyone, and keeps the old on a bad file.
#include "SecureRig.h"

#include <csignal>
#include <filesystem>

#include <sys/stat.h>

namespace zarvell::gateway::test {
namespace {

constexpr std::uint8_t kUnit = 2;

using Secure = SecureRig;

TEST_F(Secure, EachRoleHasItsRightsAndRefusalsAreCountedPerRole) {
    startSecure();
    struct Case {
        const char* certificate;
        Bytes pdu;
        std::uint8_t exception; // 0: served
    };
    const Case cases[] = {
        {"operator", readCoils(0, 8), 0},
        {"operator", writeCoil(1, true), 0},
        {"viewer", readCoils(0, 8), 0},
        {"viewer", writeCoil(1, true), 1},
        {"viewer", writeCoils(0, 8, 0x55), 1},
        {"norole", readCoils(0, 8), 0}, // the default role: viewer
        {"norole", writeCoil(1, false), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        const auto client = tlsClient(c.certificate);
        const auto reply = client->call(7, kUnit, c.pdu);
        ASSERT_TRUE(reply);
        if (c.exception == 0)
            EXPECT_EQ(reply->pdu[0], c.pdu[0]);
        else
            EXPECT_EQ(reply->pdu, exceptionPdu(c.pdu[0], c.exception));
    }
    EXPECT_EQ(metric("zarvell_gateway_role_requests_refused_total{role=\"viewer\"}"), "3");
    EXPECT_EQ(metric("zarvell_gateway_role_requests_refused_total{role=\"operator\"}"), "0");
    EXPECT_EQ(metric("zarvell_gateway_role_requests_total{role=\"viewer\"}"), "5");
    // The plain loopback listener beside it is as it was.
    const auto plain = plainClient();
    const auto reply = plain->call(8, kUnit, writeCoil(2, true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu[0], 5);
}

TEST_F(Secure, UntrustedCertificatesAreRefusedInTheHandshakeWithOneLineEach) {
    startSecure();
    const auto bystander = tlsClient("operator");
    ASSERT_TRUE(bystander->call(1, kUnit, readCoils(0, 8)));
    struct Case {
        const char* certificate; // "": none
        const char* why;
        const char* label;
    };
    const Case cases[] = {
        {"", "no client certificate", "no_certificate"},
        {"stranger", "its certificate is not signed by a CA of --client-ca", "untrusted"},
        {"expired", "its certificate has expired", "expired"},
        {"future", "its certificate is not valid yet", "not_yet_valid"},
        {"revoked", "its certificate is revoked", "revoked"},
    };
    std::uint16_t transaction = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The request comes with the end of the handshake: the refusal must still reach the
        // client as an alert, not be lost in a reset.
        const auto client = tlsClient(c.certificate, nullptr, TlsClient::Finished::Held);
        EXPECT_FALSE(client->call(transaction, kUnit, readCoils(0, 8)));
        EXPECT_NE(client->lastFailure().find("alert"), std::string::npos) << client->lastFailure();
        EXPECT_TRUE(errorLineWith("client " + client->localAddress() + " refused: " + c.why));
        EXPECT_EQ(
            metric(std::string("zarvell_gateway_tls_refused_total{reason=\"") + c.label + "\"}"),
            "1");
        const auto served = bystander->call(++transaction, kUnit, readCoils(0, 8));
        ASSERT_TRUE(served);
        EXPECT_EQ(served->pdu[0], 1);
    }
}

TEST_F(Secure, WithoutADefaultRoleACertificateWithoutOneIsRefused) {
    startSecure("[roles.operator]\nfunctions = [\"read\", \"write\"]\n");
    const auto client = tlsClient("norole");
    EXPECT_FALSE(client->call(1, kUnit, readCoils(0, 8)));
    // Refused in the handshake, with an alert the client can report, not a silent close after.
    EXPECT_NE(client->lastFailure().find("alert"), std::string::npos) << client->lastFailure();
    EXPECT_TRUE(errorLineWith("client " + client->localAddress() +
                              " refused: its certificate carries no role and the roles file "
                              "has no default-role"));
    // A role the file does not name may do nothing at all.
    const auto viewer = tlsClient("viewer");
    const auto reply = viewer->call(2, kUnit, readCoils(0, 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu, exceptionPdu(1, 1));
}

TEST_F(Secure, APlainClientAndAStalledHandshakeAreDroppedWhileOthersAreServed) {
    startSecure(kRoles, {"--handshake-timeout-ms", "300"});
    const auto bystander = tlsClient("operator");
    ASSERT_TRUE(bystander->call(1, kUnit, readCoils(0, 8)));

    ModbusClient plain(securePort_);
    plain.send(1, kUnit, readCoils(0, 8));
    EXPECT_TRUE(plain.closedByPeer());
    EXPECT_TRUE(errorLineWith("client " + plain.localAddress() +
                              " refused: it does not speak TLS (plain Modbus TCP"));
    ASSERT_TRUE(bystander->call(2, kUnit, readCoils(0, 8)));

    ModbusClient silent(securePort_); // connects and never says hello
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_TRUE(errorLineWith("client " + silent.localAddress() +
                              " refused: no TLS handshake within 300 ms"));
    const auto served = bystander->call(3, kUnit, writeCoil(0, true));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pdu[0], 5);
    EXPECT_EQ(metric("zarvell_gateway_tls_refused_total{reason=\"not_tls\"}"), "1");
    EXPECT_EQ(metric("zarvell_gateway_tls_refused_total{reason=\"stalled\"}"), "1");
}

// Requests in one TLS record larger than what the gateway reads at a time: what TLS has
// decrypted already is not on the socket for poll to see, and must be read all the same.
TEST_F(Secure, ManyRequestsInOneRecordAreAllAnswered) {
    startSecure(kRoles, {"--queue", "1024"});
    const auto client = tlsClient("viewer");
    constexpr int kRequests = 1000; // 12 KB of requests, 1000 exceptions 1 without the line
    const auto replies = client->burst(kUnit, writeCoil(0, true), kRequests);
    ASSERT_EQ(replies.size(), std::size_t{kRequests});
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].transaction, i);
        EXPECT_EQ(replies[i].pdu, exceptionPdu(5, 1));
    }
}

TEST_F(Secure, AReconnectingClientResumesItsSessionWithItsRole) {
    startSecure();
    mbaps::SessionPtr session;
    {
        const auto first = tlsClient("operator");
        ASSERT_TRUE(first->call(1, kUnit, readCoils(0, 8))); // the reply brings the ticket
        session = first->session();
        EXPECT_FALSE(first->resumed());
    }
    ASSERT_TRUE(session);
    const auto again = tlsClient("operator", session.get());
    EXPECT_TRUE(again->resumed());
    const auto reply = again->call(2, kUnit, writeCoil(0, true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu[0], 5) << "the resumed session keeps the operator's rights";
    EXPECT_EQ(metric("zarvell_gateway_tls_handshakes_total{kind=\"resumed\"}"), "1");
    EXPECT_EQ(metric("zarvell_gateway_tls_handshakes_total{kind=\"full\"}"), "1");
}

TEST_F(Secure, SighupTakesARenewedCertificateAndNewRolesAndKeepsTheOldOnABadFile) {
    startSecure();
    const auto viewer = tlsClient("viewer");
    ASSERT_TRUE(viewer->call(1, kUnit, readCoils(0, 8)));
    const std::string before = viewer->peerSerial();

    copyFile("gateway2.pem", "gateway.pem");
    copyFile("gateway2.key", "gateway.key");
    writeFile("roles.toml", "[roles.viewer]\nfunctions = [\"read\", \"write\"]\nunits = [3]\n");
    gateway_->signal(SIGHUP);
    ASSERT_TRUE(errorLineWith("reload: TLS certificate"));
    // The same connection, the new rights: writes to unit 3 only.
    auto reply = viewer->call(2, 3, writeCoil(0, true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu[0], 5);
    reply = viewer->call(3, kUnit, writeCoil(0, true));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu, exceptionPdu(5, 1));
    const std::string renewed = tlsClient("viewer")->peerSerial();
    EXPECT_NE(renewed, before);
    EXPECT_FALSE(renewed.empty());

    struct Spoil {
        const char* what;
        std::function<void()> apply;
        const char* why;
    };
    const Spoil spoiled[] = {
        {"certificate", [&] { writeFile("gateway.pem", "not a certificate\n"); },
         "gateway.pem holds no PEM certificate"},
        {"key readable by others",
         [&] {
             copyFile("gateway2.pem", "gateway.pem");
             chmod(file("gateway.key").c_str(), 0644);
         },
         "gateway.key can be read by other users"},
        {"roles",
         [&] {
             chmod(file("gateway.key").c_str(), 0600);
             writeFile("roles.toml", "[roles.viewer]\nfunction = [1]\n");
         },
         "roles.toml:2:1: unknown key '[roles.viewer] function'"},
    };
    std::uint16_t transaction = 4;
    for (const Spoil& s : spoiled) {
        SCOPED_TRACE(s.what);
        s.apply();
        gateway_->signal(SIGHUP);
        EXPECT_TRUE(errorLineWith(s.why));
        const auto fresh = tlsClient("viewer");
        EXPECT_EQ(fresh->peerSerial(), renewed) << "the certificate in use is kept";
        reply = fresh->call(++transaction, 3, writeCoil(0, false));
        ASSERT_TRUE(reply) << "and so are the roles";
        EXPECT_EQ(reply->pdu[0], 5);
        ASSERT_TRUE(viewer->call(++transaction, 3, readCoils(0, 8)));
    }
}

TEST_F(Secure, TheSecureOptionsAreCheckedAtStart) {
    writeFile("roles.toml", kRoles);
    plugLine();
    chmod(file("gateway.key").c_str(), 0644);
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* why;
    };
    const std::vector<std::string> secure = secureOptions();
    auto without = [&](const std::string& option) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < secure.size(); i += 2)
            if (secure[i] != option)
                kept.insert(kept.end(), {secure[i], secure[i + 1]});
        return kept;
    };
    const Case cases[] = {
        {secure, 1, "gateway.key can be read by other users"},
        {without("--client-ca"), 2, "an mbaps:// listener needs --client-ca"},
        {{"--cert", file("gateway.pem")}, 2, "are for an mbaps:// listener"},
        {{"--listen", "mbaps://127.0.0.1:x"},
         2,
         "--listen: \"mbaps://127.0.0.1:x\": the port must be 0-65535"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--port", linkPath(), "--listen", "tcp://127.0.0.1:0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = zarvell::io::test::runTool(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace zarvell::gateway::test
