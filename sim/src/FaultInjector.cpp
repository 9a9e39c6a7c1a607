// SPDX-License-Identifier: MIT
#include "FaultInjector.h"

#include <algorithm>

#include <protocol/Crc16.h>
#include <protocol/FunctionCodes.h>

namespace zarvell::sim {

namespace {
constexpr int kDefaultFaultBytes = 3;
}

void FaultInjector::set(FaultPlan plan) {
    if (plan.count == 0) {
        plan.fault = Fault::None;
    }
    plan_ = plan;
}

FaultPlan FaultInjector::take() {
    FaultPlan now = plan_;
    if (plan_.fault == Fault::None) {
        return now;
    }
    if (plan_.count > 0 && --plan_.count == 0) {
        plan_ = FaultPlan{};
    }
    return now;
}

std::vector<std::uint8_t> applyFault(const FaultPlan& plan, std::vector<std::uint8_t> frame,
                                     int unit) {
    const auto bytes = static_cast<std::size_t>(plan.bytes > 0 ? plan.bytes : kDefaultFaultBytes);
    switch (plan.fault) {
    case Fault::None:
    case Fault::Delay:
        break;
    case Fault::NoReply:
        frame.clear();
        break;
    case Fault::BadCrc:
        if (frame.size() >= 2) {
            frame[frame.size() - 2] ^= 0xFF;
            frame[frame.size() - 1] ^= 0xFF;
        }
        break;
    case Fault::OtherUnit:
        if (frame.size() >= 2) {
            frame.resize(frame.size() - 2);
            frame[0] = static_cast<std::uint8_t>(unit % protocol::kMaxUnit + 1);
            protocol::appendCrc(frame);
        }
        break;
    case Fault::Truncate:
        // Always leave the first byte: a reply cut to nothing would be NoReply.
        frame.resize(std::max<std::size_t>(1, frame.size() > bytes ? frame.size() - bytes : 1));
        break;
    case Fault::TrailingBytes:
        for (std::size_t i = 0; i < bytes; ++i) {
            frame.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
        }
        break;
    }
    return frame;
}

std::vector<std::uint8_t> applyTcpFault(const FaultPlan& plan, std::vector<std::uint8_t> frame,
                                        int unit) {
    constexpr std::size_t kUnitAt = 6;
    if (frame.size() <= kUnitAt) {
        return frame;
    }
    switch (plan.fault) {
    case Fault::BadCrc:
        frame.back() ^= 0xFF;
        return frame;
    case Fault::OtherUnit:
        frame[kUnitAt] = static_cast<std::uint8_t>(unit % protocol::kMaxUnit + 1);
        return frame;
    default:
        return applyFault(plan, std::move(frame), unit);
    }
}

} // namespace zarvell::sim
