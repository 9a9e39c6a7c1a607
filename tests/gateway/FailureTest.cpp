// SPDX-License-Identifier: MIT
// What fails behind the gateway is answered for: a silent unit becomes absent and is answered at
// once until a probe finds it back; a lost line is answered at once and opened again when it
// returns. The other units go on being served throughout.
#include "GatewayRig.h"

namespace zarvell::gateway::test {

namespace {

using Failures = GatewayRig;

const Bytes kTargetFailed = exceptionPdu(0x01, 11);
const Bytes kPathUnavailable = exceptionPdu(0x01, 10);
const Bytes kEightOff{0x01, 1, 0};

TEST_F(Failures, ASilentUnitIsAnsweredAtOnceUntilAProbeFindsItBack) {
    plugLine();
    startGateway({"--absent-after", "3", "--backoff-ms", "100", "--backoff-max-ms", "200"});
    sim_->injectFault(5, {zarvell::sim::Fault::NoReply, -1, 0, 0});
    auto c = client();
    std::uint16_t transaction = 0;
    for (int miss = 1; miss <= 3; ++miss) {
        const auto reply = c->call(++transaction, 5, readCoils(0, 8));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->pdu, kTargetFailed);
        EXPECT_EQ(sim_->requestsReceived(5), static_cast<std::uint64_t>(miss));
    }
    EXPECT_TRUE(errorLineWith("unit 5 on " + linkPath() + " is absent"));
    // Absent: answered without the line, while the other units are served.
    const auto atOnce = c->call(++transaction, 5, readCoils(0, 8));
    ASSERT_TRUE(atOnce);
    EXPECT_EQ(atOnce->pdu, kTargetFailed);
    EXPECT_EQ(sim_->requestsReceived(5), 3u);
    const auto other = c->call(++transaction, 2, readCoils(0, 8));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pdu, kEightOff);

    // After the back-off one request goes through as a probe; unanswered, the unit stays absent.
    while (sim_->requestsReceived(5) == 3) {
        const auto reply = c->call(++transaction, 5, readCoils(0, 8));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->pdu, kTargetFailed);
    }
    EXPECT_EQ(sim_->requestsReceived(5), 4u) << "one probe per back-off period";

    // The unit answers again: the next probe's reply goes to the client and the unit is back.
    sim_->injectFault(5, {});
    std::optional<TcpReply> reply;
    do {
        reply = c->call(++transaction, 5, readCoils(0, 8));
        ASSERT_TRUE(reply);
    } while (reply->pdu == kTargetFailed);
    EXPECT_EQ(reply->pdu, kEightOff);
    EXPECT_EQ(reply->transaction, transaction);
    EXPECT_EQ(sim_->requestsReceived(5), 5u);
    EXPECT_TRUE(errorLineWith("unit 5 on " + linkPath() + " is back"));
    const auto present = c->call(++transaction, 5, readCoils(0, 8));
    ASSERT_TRUE(present);
    EXPECT_EQ(present->pdu, kEightOff);
    EXPECT_EQ(sim_->requestsReceived(5), 6u);
}

// Absent at start, plugged in, unplugged, plugged back: the gateway never exits, answers
// exception 10 at once while the line is away and serves again once it is back.
TEST_F(Failures, TheLineUnpluggedAndBack) {
    startGateway({"--reopen-ms", "20"});
    EXPECT_NE(readyLine().find("(unavailable: "), std::string::npos) << readyLine();
    auto c = client();
    std::uint16_t transaction = 0;
    const auto before = c->call(++transaction, 2, readCoils(0, 8));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->pdu, kPathUnavailable);

    auto untilServed = [&] {
        std::optional<TcpReply> reply;
        do {
            reply = c->call(++transaction, 2, readCoils(0, 8));
        } while (reply && reply->pdu == kPathUnavailable);
        return reply;
    };
    for (int round = 0; round < 2; ++round) {
        plugLine();
        const auto served = untilServed();
        ASSERT_TRUE(served);
        EXPECT_EQ(served->pdu, kEightOff);
        EXPECT_TRUE(errorLineWith("line back"));

        unplugLine();
        // The first time it is noticed on the idle line, the second by the next request.
        if (round == 0) {
            EXPECT_TRUE(errorLineWith("line lost: the device hung up"));
        }
        const auto lost = c->call(++transaction, 3, readCoils(0, 8));
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->pdu, kPathUnavailable);
        if (round == 1) {
            EXPECT_TRUE(errorLineWith("line lost"));
        }
        const auto away = c->call(++transaction, 3, readCoils(0, 8));
        ASSERT_TRUE(away);
        EXPECT_EQ(away->pdu, kPathUnavailable);
    }
    plugLine();
    ASSERT_TRUE(untilServed());
    EXPECT_EQ(metric("zarvell_gateway_line_reopens_total"), "3");
    EXPECT_EQ(metric("zarvell_gateway_line_up"), "1");
}

} // namespace

} // namespace zarvell::gateway::test
