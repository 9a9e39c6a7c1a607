// SPDX-License-Identifier: MIT
#include "service/Log.h"
#include "service/LogClock.h"

#include <profiles/TerminalText.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

using namespace std::chrono_literals;

constexpr auto kWindow = 60s;
// What may wait for the writer: a burst at start, or a reader that stalls a moment. Bounded, so
// that a standard error nobody reads costs a fixed amount of memory and then drops lines.
constexpr std::size_t kQueueLines = 1024;
constexpr std::size_t kQueueBytes = std::size_t{256} * 1024;
// Longer texts are cut, so that even escaped (four bytes for one) a line stays one short write.
constexpr std::size_t kLongestText = 800;
// Lines whose repeats are counted at once. A new line past that is written and not tracked: a
// flood of lines all different is held back by the queue's bound instead.
constexpr std::size_t kRepeatKeys = 256;
// What a program that exits without flushLog still gives the queue.
constexpr std::chrono::milliseconds kAtExit = 250ms;

char priorityDigit(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return '3';
    case Severity::Warning:
        return '4';
    case Severity::Info:
        break;
    }
    return '6';
}

std::string_view startedAs() {
    // glibc keeps the name the program was started under.
    if (program_invocation_short_name != nullptr && *program_invocation_short_name != '\0')
        return program_invocation_short_name;
    return "zarvell";
}

// systemd hands a service's standard error to the journal and says so in JOURNAL_STREAM; a child
// that inherited the variable but writes elsewhere must not get the prefix.
bool stderrIsJournal() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read at start; nothing in the program changes it
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    const std::string_view text(stream);
    const char* const end = text.data() + text.size();
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const auto colon = std::from_chars(text.data(), end, device);
    if (colon.ec != std::errc() || colon.ptr == end || *colon.ptr != ':')
        return false;
    const auto rest = std::from_chars(colon.ptr + 1, end, inode);
    if (rest.ec != std::errc() || rest.ptr != end)
        return false;
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0)
        return false;
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

std::string cut(std::string_view text) {
    if (text.size() <= kLongestText)
        return std::string(text);
    return std::string(text.substr(0, kLongestText)) + " [cut]";
}

// The log's thread has every signal blocked, so SIGPIPE from a reader gone is only left pending
// for it: taken off again here.
void takePendingSigpipe() {
    sigset_t pipe{};
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
}

// A blocking write of the whole line: only the log's thread makes it (or a caller when there is
// no such thread).
bool writeWhole(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            takePendingSigpipe();
        return false;
    }
    return true;
}

struct Queued {
    std::string line;        // ready to write, newline and all
    std::uint64_t drops = 0; // instead of a line: how many found the queue full at this place
};

struct Repeats {
    Severity severity = Severity::Info;
    std::string text; // the first line's, escaped
    LogTime start;
    std::uint64_t count = 0;
};

class Logger {
public:
    Logger() : program_(qelsdk::terminalText(startedAs())), journal_(stderrIsJournal()) {
        startWriter();
    }

    void start(std::string_view program) {
        const std::lock_guard lock(mutex_);
        program_ = qelsdk::terminalText(program);
        journal_ = stderrIsJournal();
    }

    // A line under a key: the first of the key is written, its repeats in the window counted.
    void record(std::string key, Severity severity, std::string_view text) {
        {
            const std::lock_guard lock(mutex_);
            const LogTime now = clock_();
            if (now >= windowsEnd_)
                endWindows(now);
            if (const auto it = repeats_.find(key); it != repeats_.end()) {
                ++it->second.count;
                ++counts_.suppressed;
                return;
            }
            std::string escaped = qelsdk::terminalText(cut(text));
            if (repeats_.size() < kRepeatKeys) {
                repeats_.emplace(std::move(key), Repeats{severity, escaped, now, 0});
                windowsEnd_ = std::min(windowsEnd_, now + kWindow);
            }
            push(line(severity, escaped));
        }
        pushed();
    }

    void each(Severity severity, std::string_view text) {
        {
            const std::lock_guard lock(mutex_);
            push(line(severity, qelsdk::terminalText(cut(text))));
        }
        pushed();
    }

    LogCounts counts() {
        const std::lock_guard lock(mutex_);
        return counts_;
    }

    void flush(std::chrono::milliseconds atMost, bool atExit) {
        std::unique_lock lock(mutex_);
        for (auto& [key, repeats] : repeats_) {
            if (repeats.count > 0) {
                push(summary(repeats));
                repeats.count = 0;
            }
        }
        if (!threaded_) {
            lock.unlock();
            writeHere();
            return;
        }
        // At exit, a write that the program's own flush waited for in vain and that is still not
        // back is not waited for again.
        if (atExit && writing_ && stuckAt_ == attempts_)
            return;
        wake_.notify_one();
        if (idle_.wait_for(lock, atMost, [this] { return queue_.empty() && !writing_; }))
            stuckAt_.reset();
        else
            stuckAt_ = attempts_;
    }

    void setClock(std::function<LogTime()> clock) {
        const std::lock_guard lock(mutex_);
        clock_ = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
    }

    void endWindowsNow() {
        {
            const std::lock_guard lock(mutex_);
            endWindows(clock_());
        }
        pushed();
    }

private:
    void startWriter() {
        // The thread takes no signal: a daemon's stop signals stay with the thread that waits for
        // them, and SIGPIPE becomes EPIPE.
        sigset_t all{};
        sigset_t before{};
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            std::thread([this] { run(); }).detach();
            threaded_ = true;
        } catch (const std::system_error&) {
            threaded_ = false; // then each caller writes its own lines, as before this log
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    [[noreturn]] void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const LogTime now = clock_();
            if (now >= windowsEnd_)
                endWindows(now);
            if (queue_.empty()) {
                idle_.notify_all();
                (void)wake_.wait_for(lock, untilWindowsEnd(now));
                continue;
            }
            writeNext(lock);
        }
    }

    std::chrono::nanoseconds untilWindowsEnd(LogTime now) const {
        if (windowsEnd_ == LogTime::max())
            return kWindow;
        return std::clamp<std::chrono::nanoseconds>(windowsEnd_ - now, 1ms, kWindow);
    }

    // Takes the front of the queue and writes it with the lock released.
    void writeNext(std::unique_lock<std::mutex>& lock) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        std::string text;
        if (next.drops == 0) {
            --queuedLines_;
            queuedBytes_ -= next.line.size();
            text = std::move(next.line);
        } else {
            text = dropsLine(next.drops);
        }
        writing_ = true;
        lock.unlock();
        const bool wrote = writeWhole(text);
        lock.lock();
        writing_ = false;
        ++attempts_;
        if (wrote) {
            ++counts_.written;
            // What the writes themselves lost is said once they work again.
            if (unwritten_ > 0)
                queue_.push_front({{}, std::exchange(unwritten_, 0)});
        } else if (next.drops == 0) {
            ++counts_.dropped;
            ++unwritten_;
        } else {
            unwritten_ += next.drops;
        }
    }

    void writeHere() {
        std::unique_lock lock(mutex_);
        while (!queue_.empty())
            writeNext(lock);
    }

    void pushed() {
        if (threaded_)
            wake_.notify_one();
        else
            writeHere();
    }

    // With the lock held. A line that finds the queue full is counted where it would have been.
    void push(std::string text) {
        if (queuedLines_ >= kQueueLines || queuedBytes_ + text.size() > kQueueBytes) {
            ++counts_.dropped;
            if (!queue_.empty() && queue_.back().drops > 0)
                ++queue_.back().drops;
            else
                queue_.push_back({{}, 1});
            return;
        }
        ++queuedLines_;
        queuedBytes_ += text.size();
        queue_.push_back({std::move(text), 0});
    }

    // With the lock held: the windows that are over give their summaries; a key without repeats
    // in its window is forgotten, one with repeats starts another window.
    void endWindows(LogTime now) {
        windowsEnd_ = LogTime::max();
        for (auto it = repeats_.begin(); it != repeats_.end();) {
            Repeats& repeats = it->second;
            if (now - repeats.start >= kWindow) {
                if (repeats.count == 0) {
                    it = repeats_.erase(it);
                    continue;
                }
                push(summary(repeats));
                repeats.count = 0;
                repeats.start = now;
            }
            windowsEnd_ = std::min(windowsEnd_, repeats.start + kWindow);
            ++it;
        }
    }

    std::string line(Severity severity, std::string_view escaped) const {
        std::string text;
        text.reserve(program_.size() + escaped.size() + 6);
        if (journal_) {
            text += '<';
            text += priorityDigit(severity);
            text += '>';
        }
        text += program_;
        text += ": ";
        text += escaped;
        text += '\n';
        return text;
    }

    std::string summary(const Repeats& repeats) const {
        return line(repeats.severity, repeats.text + " (and " + std::to_string(repeats.count) +
                                          " more like it in the last " +
                                          std::to_string(std::chrono::seconds(kWindow).count()) +
                                          " s)");
    }

    std::string dropsLine(std::uint64_t drops) const {
        return line(Severity::Warning, std::to_string(drops) + (drops == 1 ? " line" : " lines") +
                                           " could not be written");
    }

    std::mutex mutex_;
    std::condition_variable wake_; // the writer: something queued, or a window to end
    std::condition_variable idle_; // flushLog: the queue is written
    std::string program_;
    bool journal_ = false;
    bool threaded_ = false;
    bool writing_ = false;
    std::deque<Queued> queue_;
    std::size_t queuedLines_ = 0;
    std::size_t queuedBytes_ = 0;
    std::uint64_t unwritten_ = 0;          // lines whose write failed, not yet said
    std::uint64_t attempts_ = 0;           // writes the thread came back from
    std::optional<std::uint64_t> stuckAt_; // attempts_ when a flush last waited in vain
    std::unordered_map<std::string, Repeats> repeats_;
    LogTime windowsEnd_ = LogTime::max();
    std::function<LogTime()> clock_ = [] { return std::chrono::steady_clock::now(); };
    LogCounts counts_;
};

Logger& logger() {
    // Never destroyed: its thread may be stuck in a write while the program exits.
    static Logger* const instance = [] {
        auto* created = new Logger;
        // A return from main or exit() without flushLog still gives the queue a moment.
        (void)std::atexit([] { logger().flush(kAtExit, true); });
        return created;
    }();
    return *instance;
}

} // namespace

void startLog(std::string_view program) {
    logger().start(program);
}

void log(Severity severity, std::string_view text) {
    std::string key = "=";
    key += text.substr(0, kLongestText);
    logger().record(std::move(key), severity, text);
}

void logLike(Severity severity, std::string_view kind, std::string_view text) {
    std::string key = "~";
    key += kind;
    logger().record(std::move(key), severity, text);
}

void logEach(Severity severity, std::string_view text) {
    logger().each(severity, text);
}

LogCounts logCounts() {
    return logger().counts();
}

void flushLog(std::chrono::milliseconds atMost) {
    logger().flush(atMost, false);
}

void setLogClock(std::function<LogTime()> clock) {
    logger().setClock(std::move(clock));
}

void endLogWindows() {
    logger().endWindowsNow();
}

} // namespace service
