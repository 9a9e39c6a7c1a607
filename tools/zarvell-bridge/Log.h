// SPDX-License-Identifier: MIT
// One line on standard error per thing that went wrong or came right again, whole even when
// several threads write at once: "zarvell-bridge: not authorised by 127.0.0.1:8883".
#ifndef ZARVELL_BRIDGE_LOG_H
#define ZARVELL_BRIDGE_LOG_H

#include <string>

namespace zarvellbridge {

void logLine(const std::string& text);
// The system's words for an errno value (strerror, but safe on any thread).
std::string errnoText(int error);

} // namespace zarvellbridge

#endif
