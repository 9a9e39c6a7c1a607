// SPDX-License-Identifier: MIT
// Faults injected into the module's replies on demand, so that a client's error paths can be seen
// working against a real terminal device.
#ifndef DIOSIM_FAULT_INJECTOR_H
#define DIOSIM_FAULT_INJECTOR_H

#include <cstdint>
#include <vector>

#include <diosim/Simulator.h>

namespace zarvell::sim {

class FaultInjector {
public:
    void set(FaultPlan plan); // replaces any plan in force
    // The fault for one request to this unit, using up one of the plan's count.
    FaultPlan take();

private:
    FaultPlan plan_;
};

// The reply frame (CRC included) changed as plan asks; empty when nothing is to be sent. Delay is
// not a change of bytes: the caller waits.
std::vector<std::uint8_t> applyFault(const FaultPlan& plan, std::vector<std::uint8_t> frame,
                                     int unit);

// The same for a Modbus TCP reply (MBAP header, unit id, PDU). TCP frames carry no CRC, so BadCrc
// corrupts the PDU's last byte instead; OtherUnit changes the unit id.
std::vector<std::uint8_t> applyTcpFault(const FaultPlan& plan, std::vector<std::uint8_t> frame,
                                        int unit);

} // namespace zarvell::sim

#endif
