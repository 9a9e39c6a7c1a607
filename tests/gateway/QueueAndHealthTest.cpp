// SPDX-License-Identifier: MIT
// The gateway's two pieces of policy, without a line: the request queue (round robin between
// clients, each client's own order, its bound, a client forgotten) and a unit's health (absent
// after a run of misses, a back-off that doubles to its ceiling, a probe, back at a reply).
#include "RequestQueue.h"
#include "UnitHealth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zarvell::gateway::test {

namespace {

using namespace std::chrono_literals;

Job job(ClientId client, std::uint16_t transaction) {
    return {client, {transaction, 1, {0x01, 0, 0, 0, 8}}};
}

std::string served(RequestQueue& queue, int count) {
    std::string order;
    for (int i = 0; i < count; ++i) {
        const auto next = queue.next(std::chrono::steady_clock::now());
        if (!next)
            return order + "-";
        order +=
            std::to_string(next->client) + ":" + std::to_string(next->request.transaction) + " ";
    }
    return order;
}

TEST(RequestQueue, ServesClientsInTurnsEachInItsOwnOrder) {
    RequestQueue queue(16);
    for (std::uint16_t t = 1; t <= 3; ++t)
        ASSERT_TRUE(queue.submit(job(7, t))); // a greedy client first
    ASSERT_TRUE(queue.submit(job(2, 1)));
    ASSERT_TRUE(queue.submit(job(9, 1)));
    EXPECT_EQ(served(queue, 6), "2:1 7:1 9:1 7:2 7:3 -");
}

TEST(RequestQueue, BoundsWhatOneClientHasOutstandingUntilItsAnswersCome) {
    RequestQueue queue(2);
    EXPECT_TRUE(queue.submit(job(1, 1)));
    EXPECT_TRUE(queue.submit(job(1, 2)));
    EXPECT_FALSE(queue.submit(job(1, 3))) << "over its bound";
    EXPECT_TRUE(queue.submit(job(2, 1))) << "another client's own bound";
    const auto taken = queue.next(std::chrono::steady_clock::now());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(queue.submit(job(1, 3))) << "taken by the line is still outstanding";
    queue.answer({1, 1, 1, {0x01, 1, 0}});
    EXPECT_TRUE(queue.submit(job(1, 3))) << "answered: room again";
    EXPECT_TRUE(queue.hasAnswers());
    EXPECT_EQ(queue.takeAnswers().size(), 1u);
    EXPECT_FALSE(queue.hasAnswers());
}

TEST(RequestQueue, AForgottenClientsRequestsAndAnswersAreDropped) {
    RequestQueue queue(16);
    ASSERT_TRUE(queue.submit(job(1, 1)));
    ASSERT_TRUE(queue.submit(job(1, 2)));
    ASSERT_TRUE(queue.submit(job(2, 1)));
    const auto onTheLine = queue.next(std::chrono::steady_clock::now());
    ASSERT_TRUE(onTheLine);
    ASSERT_EQ(onTheLine->client, 1u);
    EXPECT_EQ(queue.forget(1).size(), 1u) << "the one still waiting, to be counted";
    queue.answer({1, 1, 1, {0x01, 1, 0}}); // the one that was on the line when it went
    EXPECT_FALSE(queue.hasAnswers());
    EXPECT_EQ(served(queue, 2), "2:1 -");
}

TEST(RequestQueue, AnInterruptEndsOneWaitAndStopEndsThemAll) {
    RequestQueue queue(16);
    queue.interrupt();
    EXPECT_FALSE(queue.next(std::chrono::steady_clock::now() + 10s)) << "at once, not in 10 s";
    ASSERT_TRUE(queue.submit(job(1, 1)));
    EXPECT_TRUE(queue.next(std::chrono::steady_clock::now())) << "the interrupt was used up";
    queue.stop();
    EXPECT_FALSE(queue.next(std::chrono::steady_clock::now() + 10s));
    EXPECT_TRUE(queue.stopped());
}

TEST(UnitHealth, AbsentAfterARunOfMissesWithABackOffThatDoublesToItsCeiling) {
    UnitHealth health({3, 100ms, 350ms});
    const auto t0 = UnitHealth::Clock::time_point{} + 1h;
    EXPECT_FALSE(health.missed(5, t0));
    EXPECT_FALSE(health.missed(5, t0));
    EXPECT_TRUE(health.missed(5, t0)) << "the third miss in a row";
    EXPECT_TRUE(health.absent(5));
    EXPECT_EQ(health.admit(5, t0 + 99ms), UnitHealth::Admit::Absent);
    EXPECT_EQ(health.admit(4, t0), UnitHealth::Admit::Pass) << "another unit";
    // Each probe that goes unanswered doubles the wait, up to the ceiling.
    auto at = t0 + 100ms;
    for (const auto wait : {200ms, 350ms, 350ms}) {
        EXPECT_EQ(health.admit(5, at), UnitHealth::Admit::Probe);
        EXPECT_FALSE(health.missed(5, at));
        EXPECT_EQ(health.admit(5, at + wait - 1ms), UnitHealth::Admit::Absent);
        at += wait;
    }
    EXPECT_TRUE(health.replied(5)) << "back";
    EXPECT_EQ(health.admit(5, at), UnitHealth::Admit::Pass);
    EXPECT_FALSE(health.missed(5, at)) << "a fresh run of misses";
}

TEST(UnitHealth, AReplyBreaksARunOfMissesAndAResetForgetsEveryUnit) {
    UnitHealth health({2, 100ms, 100ms});
    const auto t0 = UnitHealth::Clock::time_point{} + 1h;
    EXPECT_FALSE(health.missed(2, t0));
    EXPECT_FALSE(health.replied(2)) << "was not absent";
    EXPECT_FALSE(health.missed(2, t0)) << "the run began again";
    EXPECT_FALSE(health.missed(3, t0));
    EXPECT_TRUE(health.missed(3, t0));
    EXPECT_TRUE(health.absent(3));
    health.reset();
    EXPECT_FALSE(health.absent(3));
    EXPECT_EQ(health.admit(3, t0), UnitHealth::Admit::Pass);
}

} // namespace

} // namespace zarvell::gateway::test
