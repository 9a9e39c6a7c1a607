// SPDX-License-Identifier: MIT
// Why a baud rate cannot be used, with the rates that can: the panel turns an empty or unreadable
// field into 0.
#ifndef QELSDK_BAUD_REASON_H
#define QELSDK_BAUD_REASON_H

#include <protocol/BaudRates.h>

#include <string>

namespace qelsdk::detail {

inline std::string standardBaudText() {
    std::string list;
    for (const protocol::BaudRate& rate : protocol::kStandardBauds)
        list += (list.empty() ? "" : ", ") + std::to_string(rate.baud);
    return list;
}

inline std::string badBaudReason(int baud) {
    if (baud == 0)
        return "no baud rate given (one of " + standardBaudText() + ")";
    return "baud rate " + std::to_string(baud) + " is none of " + standardBaudText();
}

} // namespace qelsdk::detail

#endif
