// SPDX-License-Identifier: MIT
// Bad input from one client: that client is disconnected or answered with an exception, with a
// line on standard error naming it; a client beside it is served throughout.
#include "GatewayRig.h"
#include "NetAddress.h"

namespace zarvell::gateway::test {

namespace {

using ClientInput = GatewayRig;

struct BadInput {
    const char* what;
    Bytes bytes;
    std::optional<Bytes> exception; // the answer, or nullopt: disconnected
    const char* logged;             // in the line on standard error, or nullptr for none
};

const std::vector<BadInput> kBadInputs{
    {"protocol id 1", {0, 1, 0, 1, 0, 6, 2, 0x01, 0, 0, 0, 8}, std::nullopt, "protocol id 1"},
    {"length 1", {0, 1, 0, 0, 0, 1, 2, 0x01}, std::nullopt, "length 1 outside"},
    {"length 255", {0, 1, 0, 0, 0, 255, 2, 0x01}, std::nullopt, "length 255 outside"},
    {"HTTP instead of Modbus",
     {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n'},
     std::nullopt,
     "protocol id"},
    {"unit 248", {0, 1, 0, 0, 0, 6, 248, 0x01, 0, 0, 0, 8}, exceptionPdu(0x01, 10), "unit 248"},
    {"unit 255", {0, 1, 0, 0, 0, 6, 255, 0x03, 0, 0, 0, 1}, exceptionPdu(0x03, 10), "unit 255"},
    {"an exception code as function", {0, 1, 0, 0, 0, 2, 2, 0x81}, exceptionPdu(0x81, 1), nullptr},
    {"a read to unit 0", {0, 1, 0, 0, 0, 6, 0, 0x01, 0, 0, 0, 8}, exceptionPdu(0x01, 1), nullptr},
    {"a request stalled half-sent", {0, 1, 0, 0, 0, 6, 2, 0x01}, std::nullopt, "stalled"},
};

TEST_F(ClientInput, BadInputAffectsOnlyTheClientThatSentIt) {
    plugLine();
    startGateway({"--request-timeout-ms", "50"});
    auto bystander = client();
    std::uint16_t transaction = 0;
    for (const BadInput& bad : kBadInputs) {
        SCOPED_TRACE(bad.what);
        auto offender = client();
        offender->sendRaw(bad.bytes);
        if (bad.exception) {
            const auto reply = offender->receive();
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->pdu, *bad.exception);
            EXPECT_EQ(reply->transaction, 1);
        } else {
            EXPECT_TRUE(offender->closedByPeer());
        }
        if (bad.logged) {
            EXPECT_TRUE(errorLineWith("client " + offender->localAddress()));
        }
        const auto served = bystander->call(++transaction, 3, readCoils(0, 8));
        ASSERT_TRUE(served);
        EXPECT_EQ(served->pdu, (Bytes{0x01, 1, 0}));
        EXPECT_EQ(served->transaction, transaction);
    }
}

TEST_F(ClientInput, AnAllowListKeepsLoopbackAndABadRangeIsAUsageError) {
    plugLine();
    startGateway({"--allow", "10.0.0.0/8", "--allow", "fd00::/8"});
    auto c = client();
    const auto reply = c->call(1, 2, readCoils(0, 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu, (Bytes{0x01, 1, 0}));
    const auto refused = zarvell::io::test::runTool(
        {"--port", linkPath(), "--listen", "tcp://127.0.0.1:0", "--allow", "10.0.0.0/33"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("10.0.0.0/33"), std::string::npos) << refused.err;
}

// Which client addresses are taken: decided in one place, checked here for addresses no test
// machine can be relied on to connect from.
TEST(ClientAddresses, LoopbackAlwaysOthersOnlyInAnAllowedRange) {
    std::vector<AddressRange> allow;
    for (const char* range : {"192.168.10.0/24", "10.1.2.3", "fd00::/8"})
        allow.push_back(*parseAddressRange(range, nullptr));
    struct Row {
        const char* peer;
        bool withAllow;
        bool withoutAllow;
    };
    const Row rows[] = {
        {"tcp://127.0.0.1:5000", true, true},
        {"tcp://127.9.9.9:5000", true, true},
        {"tcp://[::1]:5000", true, true},
        {"tcp://[::ffff:127.0.0.1]:5000", true, true},
        {"tcp://192.168.10.77:5000", true, false},
        {"tcp://192.168.11.1:5000", false, false},
        {"tcp://10.1.2.3:5000", true, false},
        {"tcp://10.1.2.4:5000", false, false},
        {"tcp://[fd12::1]:5000", true, false},
        {"tcp://[fe80::1]:5000", false, false},
        {"tcp://[::ffff:192.168.10.5]:5000", true, false},
    };
    for (const Row& row : rows) {
        const auto peer = parseTcpUrl(row.peer, nullptr);
        ASSERT_TRUE(peer) << row.peer;
        EXPECT_EQ(isAllowed(*peer, allow), row.withAllow) << row.peer;
        EXPECT_EQ(isAllowed(*peer, {}), row.withoutAllow) << row.peer;
    }
    std::string why;
    EXPECT_FALSE(parseAddressRange("10.0.0.0/33", &why));
    EXPECT_FALSE(parseAddressRange("example.com", &why));
    EXPECT_FALSE(parseTcpUrl("tcp://localhost:1502", &why)) << "numeric only";
    EXPECT_NE(why.find("numeric"), std::string::npos) << why;
}

TEST_F(ClientInput, MetricsAreScrapedWithAPlainHttpGet) {
    plugLine();
    startGateway({"--absent-after", "2", "--backoff-ms", "60000"});
    sim_->injectFault(5, {zarvell::sim::Fault::NoReply, -1, 0, 0});
    auto c = client();
    for (std::uint16_t t = 1; t <= 3; ++t)
        ASSERT_TRUE(c->call(t, 2, readCoils(0, 8)));
    ASSERT_TRUE(c->call(4, 2, readCoils(900, 8))); // exception 2 from the unit
    for (std::uint16_t t = 5; t <= 7; ++t)
        ASSERT_TRUE(c->call(t, 5, readCoils(0, 8)));

    const std::string response = httpGet("/metrics", true);
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(response.find("# TYPE zarvell_gateway_unit_requests_total counter"),
              std::string::npos);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"zarvell_gateway_unit_requests_total{unit=\"2\"}", "4"},
        {"zarvell_gateway_unit_replies_total{unit=\"2\"}", "4"},
        {"zarvell_gateway_unit_exceptions_total{unit=\"2\"}", "1"},
        {"zarvell_gateway_unit_absent{unit=\"2\"}", "0"},
        {"zarvell_gateway_unit_requests_total{unit=\"5\"}", "3"},
        {"zarvell_gateway_unit_no_replies_total{unit=\"5\"}", "2"},
        {"zarvell_gateway_unit_replies_total{unit=\"5\"}", "0"},
        {"zarvell_gateway_unit_absent{unit=\"5\"}", "1"},
        {"zarvell_gateway_line_up", "1"},
        {"zarvell_gateway_line_reopens_total", "0"},
        {"zarvell_gateway_clients_connected", "1"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(metric(name), value) << name;
    EXPECT_NE(metric("zarvell_gateway_line_busy_seconds_total"), "0.000000");
    EXPECT_EQ(httpGet("/other", true).rfind("HTTP/1.1 404", 0), 0u);
}

} // namespace

} // namespace zarvell::gateway::test
