// SPDX-License-Identifier: MIT
// What years unattended bring: a unit that answers late, requests no module can answer, clients
// that never speak or leave half-way, a standard error nobody reads, a SIGHUP. Each must leave
// every client with its own answers and the line to all of them.
#include "DescriptorLimit.h"
#include "GatewayRig.h"

#include <csignal>
#include <map>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarvell::gateway::test {

namespace {

using Unattended = GatewayRig;

const Bytes kTargetFailed = exceptionPdu(0x01, 11);

// Coils 0-7 hold 0xA5 (the simulator's outputs), so the two reads have different answers of the
// same length: a reply to the one passes every check for the other.
const Bytes kReadAll = readCoils(0, 8);
const Bytes kReadHigh = readCoils(4, 4);
const Bytes kAllValue{0x01, 1, 0xA5};
const Bytes kHighValue{0x01, 1, 0x0A};

TEST_F(Unattended, ALateReplyIsNeverHandedToTheNextRequest) {
    plugLine();
    startGateway({"--absent-after", "100"});
    auto c = client();
    std::uint16_t transaction = 0;
    ASSERT_TRUE(c->call(++transaction, 5, writeCoils(0, 8, 0xA5)));
    sim_->injectFault(5, {zarvell::sim::Fault::Delay, -1, 150, 0});
    for (int i = 0; i < 6; ++i) {
        const bool high = i % 2 == 1;
        const auto reply = c->call(++transaction, 5, high ? kReadHigh : kReadAll);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->pdu, kTargetFailed) << "read " << i << " got another read's reply";
    }
    // Answering in time again: the next read gets its own value, not the last late one.
    sim_->injectFault(5, {});
    const auto reply = c->call(++transaction, 5, kReadAll);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->pdu, kAllValue);
}

struct Unanswerable {
    const char* what;
    Bytes pdu;
};

const std::vector<Unanswerable> kUnanswerable{
    {"write coils whose byte count says 200", {0x0F, 0, 0, 0, 8, 200, 0xFF}},
    {"write coils with a byte too few", {0x0F, 0, 0, 0, 16, 2, 0xFF}},
    {"write registers whose byte count is odd", {0x10, 0, 0, 0, 1, 3, 0, 1, 2}},
    {"read of no coils", {0x01, 0, 0, 0, 0}},
    {"read of 2001 inputs", {0x02, 0, 0, 0x07, 0xD1}},
    {"read of 126 registers", {0x03, 0, 0, 0, 126}},
    {"a coil set to neither on nor off", {0x05, 0, 1, 0x12, 0x34}},
    {"a read too short to name its quantity", {0x01, 0, 0}},
    {"a read with bytes after it", {0x01, 0, 0, 0, 8, 0}},
};

// Answered by the gateway, without the line; however many, the unit stays present for others.
TEST_F(Unattended, RequestsNoModuleCanAnswerAreAnsweredWithoutTheLine) {
    plugLine();
    startGateway({"--absent-after", "1"});
    auto offender = client();
    auto bystander = client();
    std::uint16_t transaction = 0;
    const std::uint64_t before = sim_->requestsReceived(2);
    for (const Unanswerable& request : kUnanswerable) {
        SCOPED_TRACE(request.what);
        const auto reply = offender->call(++transaction, 2, request.pdu);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->pdu, exceptionPdu(request.pdu[0], 3));
    }
    EXPECT_EQ(sim_->requestsReceived(2), before) << "none of them reached the line";
    const auto served = bystander->call(++transaction, 2, kReadAll);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pdu, (Bytes{0x01, 1, 0}));
}

// A unit absent before the line was opened again is asked again at once, not answered for until
// its next probe; the gateway lives through SIGHUP.
TEST_F(Unattended, SighupOpensTheLineAgainAndEveryUnitStartsAfresh) {
    plugLine();
    startGateway({"--absent-after", "1", "--backoff-ms", "600000"});
    sim_->injectFault(5, {zarvell::sim::Fault::NoReply, -1, 0, 0});
    auto c = client();
    std::uint16_t transaction = 0;
    ASSERT_TRUE(c->call(++transaction, 5, kReadAll));
    ASSERT_TRUE(errorLineWith("unit 5 on " + linkPath() + " is absent"));
    sim_->injectFault(5, {});
    const auto absent = c->call(++transaction, 5, kReadAll);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->pdu, kTargetFailed);

    gateway_->signal(SIGHUP);
    EXPECT_TRUE(errorLineWith("opened again on SIGHUP"));
    const auto afresh = c->call(++transaction, 5, kReadAll);
    ASSERT_TRUE(afresh);
    EXPECT_EQ(afresh->pdu, (Bytes{0x01, 1, 0}));
    EXPECT_EQ(metric("zarvell_gateway_unit_absent{unit=\"5\"}"), "0");

    gateway_->signal(SIGTERM);
    const auto result = gateway_->finish();
    EXPECT_EQ(result.status, 0);
}

TEST_F(Unattended, ASilentClientIsDroppedAndTheLongestSilentMakesRoom) {
    plugLine();
    startGateway({"--max-clients", "2", "--idle-timeout", "1"});
    std::uint16_t transaction = 0;
    auto first = client();
    ASSERT_TRUE(first->call(++transaction, 2, kReadAll));
    auto second = client();
    ASSERT_TRUE(second->call(++transaction, 2, kReadAll));
    // Every slot taken: the newcomer is served, the one silent longest goes.
    auto third = client();
    const auto served = third->call(++transaction, 2, kReadAll);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pdu, (Bytes{0x01, 1, 0}));
    EXPECT_TRUE(first->closedByPeer());
    EXPECT_TRUE(errorLineWith("to make room for " + third->localAddress()));
    // Silent for the idle time: dropped without any slot being wanted.
    EXPECT_TRUE(second->closedByPeer());
    EXPECT_TRUE(
        errorLineWith("client " + second->localAddress() + " disconnected: silent for 1 s"));
    EXPECT_EQ(metric("zarvell_gateway_clients_dropped_total{reason=\"made_room\"}"), "1");
}

TEST_F(Unattended, AClientThatHalfClosesGetsWhatItAskedFor) {
    plugLine();
    startGateway();
    auto c = client();
    c->send(1, 2, kReadAll);
    c->send(2, 3, kReadAll);
    c->shutdownWrite();
    for (std::uint16_t transaction = 1; transaction <= 2; ++transaction) {
        const auto reply = c->receive();
        ASSERT_TRUE(reply) << "reply " << transaction;
        EXPECT_EQ(reply->transaction, transaction);
        EXPECT_EQ(reply->pdu, (Bytes{0x01, 1, 0}));
    }
    EXPECT_TRUE(c->closedByPeer());
}

// Standard error a pipe nobody reads: a line per request for a unit beyond the line's, from
// many connections, fills it; the gateway still answers and still stops on SIGTERM.
TEST_F(Unattended, AFullStandardErrorHoldsNothingUp) {
    plugLine();
    startGateway();
    std::uint16_t transaction = 0;
    for (int i = 0; i < 2000; ++i) {
        auto offender = client();
        const auto reply = offender->call(++transaction, 250, kReadAll);
        ASSERT_TRUE(reply) << "request " << i;
        ASSERT_EQ(reply->pdu, exceptionPdu(0x01, 10));
    }
    auto c = client();
    const auto served = c->call(++transaction, 3, kReadAll);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->pdu, (Bytes{0x01, 1, 0}));
    gateway_->signal(SIGTERM);
    EXPECT_EQ(gateway_->finish().status, 0);
}

std::map<std::string, std::uint64_t> unitSamples(const std::string& page, const std::string& unit) {
    std::map<std::string, std::uint64_t> samples;
    std::istringstream lines(page);
    const std::string label = "unit=\"" + unit + "\"";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("zarvell_gateway_unit_", 0) != 0 || line.find(label) == std::string::npos)
            continue;
        const auto space = line.rfind(' ');
        const std::string name = line.substr(0, line.find('{'));
        samples[name] += std::stoull(line.substr(space + 1));
    }
    return samples;
}

// Every request is counted for its unit, and once more by how it ended.
TEST_F(Unattended, EveryRequestsOutcomeIsCounted) {
    plugLine();
    startGateway({"--absent-after", "1", "--queue", "1"});
    sim_->injectFault(5, {zarvell::sim::Fault::NoReply, -1, 0, 0});
    auto c = client();
    std::uint16_t transaction = 0;
    for (int round = 0; round < 3; ++round) {
        for (const int unit : {2, 5, 250})
            ASSERT_TRUE(c->call(++transaction, static_cast<std::uint8_t>(unit), kReadAll));
        ASSERT_TRUE(c->call(++transaction, 2, {0x0F, 0, 0, 0, 8, 200, 0xFF}));
        ASSERT_TRUE(c->call(++transaction, 0, writeCoil(1, true)));
        ASSERT_TRUE(c->call(++transaction, 0, kReadAll));
    }
    // Two at once with room for one: the second is answered busy.
    c->send(++transaction, 3, kReadAll);
    c->send(++transaction, 3, kReadAll);
    ASSERT_TRUE(c->receive());
    ASSERT_TRUE(c->receive());
    const std::string page = httpGet("/metrics");
    for (const std::string unit : {"0", "2", "3", "5", "250"}) {
        SCOPED_TRACE("unit " + unit);
        auto samples = unitSamples(page, unit);
        const std::uint64_t ended = samples["zarvell_gateway_unit_replies_total"] +
                                    samples["zarvell_gateway_unit_no_replies_total"] +
                                    samples["zarvell_gateway_unit_damaged_replies_total"] +
                                    samples["zarvell_gateway_unit_broadcasts_total"] +
                                    samples["zarvell_gateway_unit_requests_dropped_total"] +
                                    samples["zarvell_gateway_unit_gateway_answers_total"];
        EXPECT_GT(samples["zarvell_gateway_unit_requests_total"], 0u) << page;
        EXPECT_EQ(samples["zarvell_gateway_unit_requests_total"], ended) << page;
    }
}

// Run in a child, whose limit the test may lower.
int fitsIn(rlim_t soft, rlim_t hard, int maxClients) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{soft, hard};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(3);
        const bool fits = !fitDescriptorLimit(maxClients);
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        _exit(fits && now.rlim_cur >= static_cast<rlim_t>(maxClients) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DescriptorLimit, MaxClientsMustFitTheLimitRaisedAsFarAsItGoes) {
    EXPECT_EQ(fitsIn(64, 64, 16), 0);
    EXPECT_EQ(fitsIn(64, 4096, 1000), 0) << "the soft limit raised to fit";
    EXPECT_EQ(fitsIn(64, 64, 100), 1) << "beyond the hard limit";
    const auto refusal = fitDescriptorLimit(1'000'000'000);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("--max-clients 1000000000 needs"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("LimitNOFILE"), std::string::npos) << *refusal;
}

} // namespace

} // namespace zarvell::gateway::test
