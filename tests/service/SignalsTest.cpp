// SPDX-License-Identifier: MIT
// The stop and reload signals as the four programs take them: what each signal means, a stop
// that stays taken, the mask given back only when no stop came, and a signal sent to the process
// while a thread started after the watch runs reaching the watch instead of ending the process.
#include <service/Signals.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

using service::Signal;
using service::SignalWatch;

bool blocked(int number) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, number) == 1;
}

// A test that leaves a stop taken leaves the signals blocked; the next starts afresh.
void unblockAll() {
    sigset_t all;
    sigemptyset(&all);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGCONT})
        sigaddset(&all, number);
    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
}

struct Row {
    const char* name;
    Signal hangUp;
    bool continued;
    int sent;
    Signal taken;
};

TEST(SignalWatch, EachSignalMeansWhatTheProgramAskedFor) {
    const Row rows[] = {
        {"Ctrl-C stops", Signal::Reload, false, SIGINT, Signal::Stop},
        {"SIGTERM stops", Signal::None, false, SIGTERM, Signal::Stop},
        {"SIGHUP reloads a daemon", Signal::Reload, false, SIGHUP, Signal::Reload},
        {"SIGHUP stops the simulator", Signal::Stop, true, SIGHUP, Signal::Stop},
        {"SIGCONT wakes the simulator's console", Signal::Stop, true, SIGCONT, Signal::Continue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            SignalWatch watch(row.hangUp, row.continued);
            ASSERT_TRUE(watch.ok());
            EXPECT_EQ(watch.take(), Signal::None) << "nothing waits yet";
            ASSERT_EQ(raise(row.sent), 0);
            EXPECT_EQ(watch.take(), row.taken);
            EXPECT_EQ(watch.take(), row.taken == Signal::Stop ? Signal::Stop : Signal::None)
                << "a stop stays taken; anything else is taken once";
        }
        EXPECT_EQ(blocked(row.sent), row.taken == Signal::Stop)
            << "the mask is given back unless a stop was taken";
        unblockAll();
    }
}

TEST(SignalWatch, SigHupLeftAloneIsNotHeldBack) {
    // zarvell-io's watch and scan: SIGHUP keeps its default, the end of the process.
    {
        const SignalWatch watch(Signal::None);
        EXPECT_TRUE(blocked(SIGINT));
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_FALSE(blocked(SIGHUP));
        EXPECT_FALSE(blocked(SIGCONT));
    }
    EXPECT_FALSE(blocked(SIGINT)) << "given back: no stop was taken";
}

TEST(SignalWatch, WaitsUntilTheDeadlineOrTheSignal) {
    SignalWatch watch(Signal::Reload);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.waitUntil(start + std::chrono::milliseconds(20)), Signal::None);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20))
        << "not back before the deadline";
    EXPECT_EQ(watch.waitUntil({}), Signal::None) << "a deadline passed is a look, not a wait";
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(watch.waitUntil(std::chrono::steady_clock::time_point::max()), Signal::Reload);
}

TEST(SignalWatch, ASignalToTheProcessReachesTheWatchNotALaterThread) {
    SignalWatch watch(Signal::Reload);
    // Started after the watch, the thread has the signals blocked too: the process-wide SIGTERM
    // waits for the watch instead of ending the test in the thread.
    std::thread other([] { EXPECT_TRUE(blocked(SIGTERM)); });
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    EXPECT_EQ(watch.wait(), Signal::Reload); // the lower number comes first
    EXPECT_EQ(watch.wait(), Signal::Stop);
    other.join();
    unblockAll();
}

} // namespace
