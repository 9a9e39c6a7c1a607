// SPDX-License-Identifier: MIT
// The daemons' and the simulator's one log, on standard error. A caller never waits for it: the
// lines go through a bounded queue to a thread of the log's own, which alone does the writes. A
// line that finds the queue full is counted and said later ("N lines could not be written"), a
// line that repeats is counted and summarised once a minute, control characters are escaped, and
// when standard error is the journal each line carries its priority (<3>, <4>, <6>).
#ifndef ZARVELL_SERVICE_LOG_H
#define ZARVELL_SERVICE_LOG_H

#include <chrono>
#include <cstdint>
#include <string_view>

namespace service {

enum class Severity { Error, Warning, Info }; // journald <3>, <4>, <6>

struct LogCounts {
    std::uint64_t written = 0, dropped = 0, suppressed = 0;
};

// Once, at the start of main: the program's name is each line's prefix ("zarvell-gateway: ...").
// Reads JOURNAL_STREAM (device:inode) and compares it with fstat(STDERR_FILENO) to decide whether
// lines carry their priority. Before it the prefix is the name the program was started under.
void startLog(std::string_view program);

// One line. Exact repeats of the same text within 60 s after the first are suppressed and
// summarised: "TEXT (and N more like it in the last 60 s)" when the minute is over.
void log(Severity severity, std::string_view text);

// One line of a kind that may come in floods (per request, per connection): all lines of one kind
// count as alike, whatever their text (the first is written, the rest summarised).
void logLike(Severity severity, std::string_view kind, std::string_view text);

// One line never suppressed or summarised, however often its text comes: a change of state that
// may come back (a link lost, back, lost again), whose reader must see each one in order. It goes
// through the same queue and never waits: a full queue drops it and counts it like any other.
void logEach(Severity severity, std::string_view text);

LogCounts logCounts(); // for /metrics

// Before exit: waits at most this long for what is queued to be written (a stuck stderr must not
// hold the exit), and writes pending summaries. A program that returns from main or calls exit()
// gets this too, bounded by a fraction of a second.
void flushLog(std::chrono::milliseconds atMost);

} // namespace service

#endif
