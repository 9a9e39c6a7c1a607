// SPDX-License-Identifier: MIT
// How long one scan probe may take at a line's settings, and so how long a whole scan can take.
#ifndef ZARVELL_IO_SCAN_TIMING_H
#define ZARVELL_IO_SCAN_TIMING_H

#include "qelsdk/ConnectionString.h"
#include "qelsdk/WireTiming.h"

#include <vector>

namespace zarvell::io {

// The probe reads one channel: 8 bytes out; back 6 from a bit table, 7 from a register table (an
// exception reply is shorter).
inline constexpr int kProbeRequestBytes = 8;
inline constexpr int kBitProbeReplyBytes = 6;
inline constexpr int kRegisterProbeReplyBytes = 7;

// Beyond the line's time: the system's work around each probe (calls, waking up, a USB adapter's
// latency past the deadline), and opening and setting up the port at each rate. Measured well
// below these; they keep the announced time an upper bound.
inline constexpr qelsdk::Micros kProbeAllowance{500};
inline constexpr qelsdk::Micros kOpenAllowance{100'000};

// A silent unit costs the exchange's whole deadline: the silence owed before the request, request
// and reply on the wire, the gaps around the reply, and the think time; and kProbeAllowance.
qelsdk::Micros probeTime(const qelsdk::LineSettings& line, qelsdk::Micros thinkTime,
                         int replyBytes = kBitProbeReplyBytes);

// Every unit silent at every rate, with the port opened at each: the longest the scan can take.
qelsdk::Micros worstScanTime(const qelsdk::LineSettings& format, const std::vector<int>& bauds,
                             std::size_t units, qelsdk::Micros thinkTime,
                             int replyBytes = kBitProbeReplyBytes);

} // namespace zarvell::io

#endif
