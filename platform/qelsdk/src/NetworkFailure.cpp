// SPDX-License-Identifier: MIT
#include "NetworkFailure.h"

#include <string>

namespace qelsdk::detail {

void explainNetworkFailure(const Where& where) {
    const Error& error = lastError();
    const std::string device(where.device);
    if (error.code == ErrorCode::DeviceLost) {
        failWith(where, ErrorCode::DeviceLost, "connection reset by " + device,
                 "connection reset by " + device + " (unit " + std::to_string(where.unit) + ")");
        return;
    }
    // Nothing at all came back although the request went out: many gateways serve one client at
    // a time and leave the others unanswered, which looks just like an absent module.
    if (error.code == ErrorCode::NoResponse && error.reason.starts_with("no response")) {
        const std::string hint = " (connected to " + device +
                                 " but no reply: the gateway may be busy with another client, or "
                                 "unit " +
                                 std::to_string(where.unit) + " is silent)";
        failWith(where, ErrorCode::NoResponse, error.reason + hint, error.message + hint);
    }
}

} // namespace qelsdk::detail
