// SPDX-License-Identifier: MIT
#include "ScanTiming.h"

namespace zarvell::io {

qelsdk::Micros probeTime(const qelsdk::LineSettings& line, qelsdk::Micros thinkTime,
                         int replyBytes) {
    return qelsdk::WireTiming(line).responseTimeout(kProbeRequestBytes, replyBytes, thinkTime) +
           kProbeAllowance;
}

qelsdk::Micros worstScanTime(const qelsdk::LineSettings& format, const std::vector<int>& bauds,
                             std::size_t units, qelsdk::Micros thinkTime, int replyBytes) {
    qelsdk::Micros total{0};
    for (const int baud : bauds) {
        qelsdk::LineSettings line = format;
        line.baud = baud;
        total +=
            kOpenAllowance + probeTime(line, thinkTime, replyBytes) * static_cast<long long>(units);
    }
    return total;
}

} // namespace zarvell::io
