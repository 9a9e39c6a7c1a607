// SPDX-License-Identifier: MIT
// Several clients on one line: their requests interleave with each reply going to the client and
// transaction that asked, a greedy client does not starve another, and the gateway ends cleanly.
#include "GatewayRig.h"

#include <algorithm>
#include <csignal>

namespace zarvell::gateway::test {

namespace {

using Sharing = GatewayRig;

TEST_F(Sharing, TwoClientsInterleaveOnOneLineEachGettingItsOwnReplies) {
    plugLine();
    startGateway();
    auto a = client();
    auto b = client();
    ASSERT_TRUE(a->connected() && b->connected());
    // Both pipeline writes and read-backs to their own unit, one request of each in turn.
    constexpr int kRounds = 8;
    for (int i = 0; i < kRounds; ++i) {
        const auto bitsA = static_cast<std::uint8_t>(i * 17 + 1);
        const auto bitsB = static_cast<std::uint8_t>(0xFF - i * 3);
        a->send(static_cast<std::uint16_t>(100 + 2 * i), 2, writeCoils(0, 8, bitsA));
        b->send(static_cast<std::uint16_t>(900 + 2 * i), 3, writeCoils(0, 8, bitsB));
        a->send(static_cast<std::uint16_t>(101 + 2 * i), 2, readCoils(0, 8));
        b->send(static_cast<std::uint16_t>(901 + 2 * i), 3, readCoils(0, 8));
    }
    for (int i = 0; i < kRounds; ++i) {
        const auto bitsA = static_cast<std::uint8_t>(i * 17 + 1);
        const auto bitsB = static_cast<std::uint8_t>(0xFF - i * 3);
        for (auto [c, base, unit, bits] :
             {std::tuple{a.get(), 100, 2, bitsA}, std::tuple{b.get(), 900, 3, bitsB}}) {
            const auto wrote = c->receive();
            ASSERT_TRUE(wrote);
            EXPECT_EQ(wrote->transaction, base + 2 * i);
            EXPECT_EQ(wrote->unit, unit);
            EXPECT_EQ(wrote->pdu, (Bytes{0x0F, 0, 0, 0, 8}));
            const auto read = c->receive();
            ASSERT_TRUE(read);
            EXPECT_EQ(read->transaction, base + 2 * i + 1);
            EXPECT_EQ(read->pdu, (Bytes{0x01, 1, bits})) << "unit " << unit << " round " << i;
        }
    }
    EXPECT_EQ(sim_->outputs(2), 7u * 17 + 1);
    EXPECT_EQ(sim_->outputs(3), 0xFFu - 7 * 3);
    EXPECT_EQ(sim_->outputs(5), 0u) << "a unit nobody wrote to";
    // A function the gateway knows nothing of passes through, and so does the unit's exception.
    const auto unknown = a->call(7, 2, {0x2B, 0x0E, 0x01, 0x00});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->pdu, exceptionPdu(0x2B, 1));

    gateway_->signal(SIGTERM);
    const auto ended = gateway_->finish();
    EXPECT_EQ(ended.status, 0);
    EXPECT_NE(ended.err.find("stopped"), std::string::npos) << ended.err;
}

TEST_F(Sharing, BroadcastWritesReachEveryUnitAndReadsToUnitZeroAreRefused) {
    plugLine();
    startGateway({"--turnaround-ms", "5"});
    auto c = client();
    const auto wrote = c->call(7, 0, writeCoil(3, true));
    ASSERT_TRUE(wrote);
    EXPECT_EQ(wrote->pdu, writeCoil(3, true)) << "the normal write reply";
    // Nothing answers a broadcast: the simulator's count says when the units have taken it.
    for (const int unit : kUnits) {
        ASSERT_TRUE(sim_->waitForRequests(unit, 1, 10'000));
        EXPECT_EQ(sim_->outputs(unit), 1u << 3) << "unit " << unit;
    }
    const auto read = c->call(8, 0, readCoils(0, 8));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pdu, exceptionPdu(0x01, 1));
}

// The greedy client sends more requests than it may have outstanding, its first one held on the
// line (no reply until the deadline); the other client's one request goes next all the same.
TEST_F(Sharing, AGreedyClientDoesNotStarveAnother) {
    plugLine();
    startGateway({"--queue", "16"});
    sim_->injectFault(2, {zarvell::sim::Fault::NoReply, 1, 0, 0});
    auto greedy = client();
    auto modest = client();
    Bytes burst;
    constexpr int kSent = 20;
    for (int i = 0; i < kSent; ++i) {
        const std::uint8_t request[] = {
            0, static_cast<std::uint8_t>(i), 0, 0, 0, 6, 2, 0x01, 0, 0, 0, 8};
        burst.insert(burst.end(), std::begin(request), std::end(request));
    }
    greedy->sendRaw(burst);
    ASSERT_TRUE(sim_->waitForRequests(2, 1, 10'000)) << "the greedy client's first on the line";
    const auto answer = modest->call(1, 3, readCoils(0, 8));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->pdu, (Bytes{0x01, 1, 0}));

    int busy = 0;
    std::vector<std::uint16_t> served;
    for (int i = 0; i < kSent; ++i) {
        const auto reply = greedy->receive();
        ASSERT_TRUE(reply);
        if (reply->pdu == exceptionPdu(0x01, 6))
            ++busy;
        else
            served.push_back(reply->transaction);
    }
    EXPECT_EQ(busy, kSent - 16) << "beyond its limit a client gets exception 6";
    ASSERT_EQ(served.size(), 16u);
    EXPECT_TRUE(std::is_sorted(served.begin(), served.end())) << "a client's requests keep order";
    const std::vector<int> order = lineOrder();
    ASSERT_EQ(order.size(), 17u);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 3) << "the modest request went next, round robin";
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 16);
}

} // namespace

} // namespace zarvell::gateway::test
