// SPDX-License-Identifier: MIT
// The time a message carries: RFC 3339 in UTC with milliseconds, "2026-12-22T10:56:11.123Z".
#ifndef ZARVELL_BRIDGE_TIMESTAMP_H
#define ZARVELL_BRIDGE_TIMESTAMP_H

#include <chrono>
#include <string>

namespace zarvell::bridge {

std::string utcTimestamp(std::chrono::system_clock::time_point when);

} // namespace zarvell::bridge

#endif
