// SPDX-License-Identifier: MIT
// Whether a reply answers its request: the one place that decides, for every framing. Checks,
// in this order, the unit, an exception, the function, the byte count (reads) or the echo (single
// writes) or the range (multiple writes), and that nothing trails the reply.
#ifndef QELSDK_REPLY_CHECK_H
#define QELSDK_REPLY_CHECK_H

#include "ErrorRecord.h"
#include "Requests.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelsdk::detail {

struct Reply {
    int unit = 0;
    std::span<const std::uint8_t> pdu; // function code and data
    std::size_t trailing = 0;          // bytes that came after it without a frame gap
};

// Done when reply answers request from where.unit; else why not.
Status checkReply(const Where& where, const Request& request, const Reply& reply);

// Bit i of the result is the request's first address + i; only for a checked bit read.
std::uint64_t replyBits(const Request& request, const Reply& reply);

// Register i of the result is the request's first address + i; only for a checked register read.
std::vector<std::uint16_t> replyRegisters(const Reply& reply);

} // namespace qelsdk::detail

#endif
