// SPDX-License-Identifier: MIT
#include "NetworkFailure.h"

#include <string>

namespace qelsdk::detail {

Error explainNetworkFailure(const Where& where, Error error) {
    const std::string device(where.device);
    if (error.code == ErrorCode::DeviceLost)
        return failureWith(where, ErrorCode::DeviceLost, "connection reset by " + device,
                           "connection reset by " + device + " (unit " +
                               std::to_string(where.unit) + ")");
    // Nothing at all came back although the request went out: many gateways serve one client at
    // a time and leave the others unanswered, which looks just like an absent module.
    if (error.code == ErrorCode::NoResponse && error.reason.starts_with("no response")) {
        const std::string hint = " (connected to " + device +
                                 " but no reply: the gateway may be busy with another client, or "
                                 "unit " +
                                 std::to_string(where.unit) + " is silent)";
        return failureWith(where, ErrorCode::NoResponse, error.reason + hint, error.message + hint);
    }
    return error;
}

} // namespace qelsdk::detail
