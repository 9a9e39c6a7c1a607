// SPDX-License-Identifier: MIT
// One line on standard error per event, whole even when both threads log at once.
#ifndef ZARVELL_GATEWAY_LOG_H
#define ZARVELL_GATEWAY_LOG_H

#include <string>

namespace gateway {

void logLine(const std::string& text);

} // namespace gateway

#endif
