// SPDX-License-Identifier: MIT
// One line on standard error per event, through the daemons' log (service/Log.h): it never holds
// up the gateway, and the lines of two threads never interleave.
#ifndef ZARVELL_GATEWAY_LOG_H
#define ZARVELL_GATEWAY_LOG_H

#include <string>

namespace gateway {

// Info, written each time, prefixed "zarvell-gateway: " (or the name service::startLog gave).
void logLine(const std::string& text);

} // namespace gateway

#endif
