// SPDX-License-Identifier: MIT
// The daemons' log: a caller never waits, even for a standard error nobody reads; repeats and
// floods of one kind come as one line and, once the minute is over, a summary; control characters
// are escaped; journald's priorities only when standard error is the journal.
#include <service/Log.h>
#include <service/LogClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using service::Severity;

// Only against a fault that would otherwise hang the test.
constexpr int kSafetyMs = 10'000;
constexpr auto kSafety = std::chrono::milliseconds(kSafetyMs);

// Standard error replaced by a pipe the test reads, the log's clock by one the test moves.
class ServiceLog : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dup(STDERR_FILENO);
        ASSERT_GE(saved_, 0);
        openPipe();
        service::setLogClock([this] { return now_.load(); });
        service::startLog("svc-test");
    }

    void TearDown() override {
        // Nothing of this test's is left for the next: summaries written, windows forgotten.
        (void)readAll();
        advance(2 * 61s);
        service::endLogWindows();
        (void)readAll();
        service::setLogClock({});
        (void)dup2(saved_, STDERR_FILENO);
        closePipe();
        close(saved_);
    }

    void openPipe() {
        ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
        ASSERT_EQ(dup2(pipe_[1], STDERR_FILENO), STDERR_FILENO);
        pending_.clear();
    }

    void closePipe() {
        for (int& fd : pipe_) {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    }

    void advance(std::chrono::seconds by) { now_.store(now_.load() + by); }

    // The next line written, without its newline.
    std::optional<std::string> nextLine() {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd ready{pipe_[0], POLLIN, 0};
            if (poll(&ready, 1, kSafetyMs) != 1)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Everything queued, written and read: a reader takes what comes while flushLog waits.
    std::string readAll() {
        std::string text = std::exchange(pending_, {});
        std::atomic<bool> flushed{false};
        std::thread reader([&] {
            for (;;) {
                pollfd ready{pipe_[0], POLLIN, 0};
                if (poll(&ready, 1, 20) != 1) {
                    if (flushed.load())
                        return;
                    continue;
                }
                char buffer[65536];
                const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
                if (n <= 0)
                    return;
                text.append(buffer, static_cast<std::size_t>(n));
            }
        });
        service::flushLog(kSafety);
        flushed.store(true);
        reader.join();
        return text;
    }

    std::string pipeIdentity() const {
        struct stat status {};
        EXPECT_EQ(fstat(pipe_[1], &status), 0);
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }

    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string pending_;
    std::atomic<service::LogTime> now_{service::LogTime{} + 1000h};
};

TEST_F(ServiceLog, AStandardErrorNobodyReadsHoldsNoCallerUpAndTheLossIsToldLater) {
    ASSERT_GE(fcntl(pipe_[1], F_SETPIPE_SZ, 4096), 0);
    const service::LogCounts before = service::logCounts();
    constexpr int kLines = 100'000;
    for (int i = 0; i < kLines; ++i)
        service::log(Severity::Warning, "flood " + std::to_string(i));
    // Nor does the flush wait past its bound for a reader that does not come.
    service::flushLog(20ms);
    const service::LogCounts stuck = service::logCounts();
    EXPECT_GT(stuck.dropped - before.dropped, std::uint64_t{kLines / 2});

    // Read at last: the lines that were kept come in order, and lines say how many were not.
    const std::string text = readAll();
    const std::regex kept("svc-test: flood ([0-9]+)");
    const std::regex lost("svc-test: ([0-9]+) lines? could not be written");
    std::uint64_t keptLines = 0;
    std::uint64_t lostLines = 0;
    std::uint64_t lossLines = 0;
    long last = -1;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, kept)) {
            const long number = std::stol(match[1]);
            EXPECT_GT(number, last) << line;
            last = number;
            ++keptLines;
        } else if (std::regex_match(line, match, lost)) {
            lostLines += std::stoull(match[1]);
            ++lossLines;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(start, text.size()) << "a line cut short";
    EXPECT_GT(lostLines, 0u);
    EXPECT_EQ(keptLines + lostLines, std::uint64_t{kLines});
    const service::LogCounts after = service::logCounts();
    EXPECT_EQ(after.dropped - before.dropped, lostLines);
    EXPECT_EQ(after.written - before.written, keptLines + lossLines);
}

TEST_F(ServiceLog, RepeatsAndLinesOfAKindComeOnceThenAsASummaryAMinute) {
    const service::LogCounts before = service::logCounts();
    for (int i = 0; i < 2; ++i)
        service::logEach(Severity::Info, "line back");
    for (int i = 0; i < 5; ++i)
        service::log(Severity::Info, "unit 9 is absent");
    service::logLike(Severity::Warning, "request", "client a: unit 250");
    for (int i = 0; i < 3; ++i)
        service::logLike(Severity::Warning, "request", "client b: unit 25" + std::to_string(i));
    service::logLike(Severity::Warning, "refused", "client c refused");
    service::log(Severity::Info, "mark 1");
    for (const char* expected :
         {"svc-test: line back", "svc-test: line back", "svc-test: unit 9 is absent",
          "svc-test: client a: unit 250", "svc-test: client c refused", "svc-test: mark 1"}) {
        EXPECT_EQ(nextLine(), expected);
    }

    // Nothing before the minute is over.
    advance(30s);
    service::endLogWindows();
    service::log(Severity::Info, "mark 2");
    EXPECT_EQ(nextLine(), "svc-test: mark 2");

    advance(31s);
    service::endLogWindows();
    std::set<std::string> summaries;
    for (int i = 0; i < 2; ++i)
        summaries.insert(nextLine().value_or("(none)"));
    EXPECT_EQ(summaries,
              (std::set<std::string>{
                  "svc-test: unit 9 is absent (and 4 more like it in the last 60 s)",
                  "svc-test: client a: unit 250 (and 3 more like it in the last 60 s)"}));

    // A flood that goes on gives one summary a minute; a minute without repeats forgets the line.
    service::log(Severity::Info, "unit 9 is absent");
    service::log(Severity::Info, "unit 9 is absent");
    advance(61s);
    service::endLogWindows();
    EXPECT_EQ(nextLine(), "svc-test: unit 9 is absent (and 2 more like it in the last 60 s)");
    advance(61s);
    service::endLogWindows();
    service::log(Severity::Info, "unit 9 is absent");
    EXPECT_EQ(nextLine(), "svc-test: unit 9 is absent");

    EXPECT_EQ(service::logCounts().suppressed - before.suppressed, 4u + 3u + 2u);
}

TEST_F(ServiceLog, EveryLineIsOneLineWithControlsEscaped) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"title \x1b]0;owned\x07 bell", "title \\x1b]0;owned\\x07 bell"},
        {"two\nsvc-test: forged", "two\\x0asvc-test: forged"},
        {"bad \xff byte, good T\xc3\xbcr", "bad \\xff byte, good T\xc3\xbcr"},
        {std::string(3000, 'x'), std::string(800, 'x') + " [cut]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written.substr(0, 40));
        service::logEach(Severity::Info, row.text);
        EXPECT_EQ(nextLine(), "svc-test: " + row.written);
        service::logLike(Severity::Info, "kind " + row.written, row.text);
        EXPECT_EQ(nextLine(), "svc-test: " + row.written);
    }
}

TEST_F(ServiceLog, JournalPrioritiesOnlyWhenStandardErrorIsTheJournal) {
    struct Row {
        std::optional<std::string> journalStream;
        bool prefixed;
    };
    struct stat status {};
    ASSERT_EQ(fstat(pipe_[1], &status), 0);
    const Row rows[] = {
        {pipeIdentity(), true},
        {std::nullopt, false},
        {std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1), false},
        {pipeIdentity() + "x", false},
        {"journal", false},
    };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.journalStream.value_or("(unset)"));
        if (row.journalStream)
            setenv("JOURNAL_STREAM", row.journalStream->c_str(), 1);
        else
            unsetenv("JOURNAL_STREAM");
        service::startLog("svc-test");
        const std::string n = std::to_string(++round);
        service::log(Severity::Error, "error " + n);
        service::log(Severity::Warning, "warning " + n);
        service::log(Severity::Info, "info " + n);
        EXPECT_EQ(nextLine(), (row.prefixed ? "<3>" : "") + std::string("svc-test: error ") + n);
        EXPECT_EQ(nextLine(), (row.prefixed ? "<4>" : "") + std::string("svc-test: warning ") + n);
        EXPECT_EQ(nextLine(), (row.prefixed ? "<6>" : "") + std::string("svc-test: info ") + n);
    }
    unsetenv("JOURNAL_STREAM");
    service::startLog("svc-test");
}

// A reader gone: the writes fail with EPIPE rather than the signal ending the program, and the
// lines lost are said once a standard error works again.
TEST_F(ServiceLog, AReaderGoneLosesLinesButNotTheProgram) {
    const service::LogCounts before = service::logCounts();
    close(pipe_[0]);
    pipe_[0] = -1;
    for (int i = 0; i < 3; ++i)
        service::logEach(Severity::Info, "into nothing");
    service::flushLog(kSafety);
    EXPECT_EQ(service::logCounts().dropped - before.dropped, 3u);

    closePipe();
    openPipe();
    service::logEach(Severity::Info, "a reader again");
    EXPECT_EQ(nextLine(), "svc-test: a reader again");
    EXPECT_EQ(nextLine(), "svc-test: 3 lines could not be written");
}

} // namespace
