// SPDX-License-Identifier: MIT
// Wall-clock stamps for the lines the tool prints as things happen.
#ifndef ZARVELL_IO_CLOCK_H
#define ZARVELL_IO_CLOCK_H

#include <string>

namespace zarvell::io {

// Local time, "12:01:02.345".
std::string timeOfDay();
// Local time in ISO 8601 with the offset, "2026-12-22T12:01:02.345+01:00".
std::string isoTimestamp();
// "2m05s", "41.3 s": a duration as a person reads it.
std::string durationText(double seconds);
// The same rounded up, for a bound: never less than the duration.
std::string durationAtMostText(double seconds);

} // namespace zarvell::io

#endif
