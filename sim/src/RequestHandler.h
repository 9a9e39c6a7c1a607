// SPDX-License-Identifier: MIT
// The module's answer to one Modbus request, as its profile's map gives it.
//
// Reads: every address from a block's channel 0 through channel 31 is readable (above the module's
// channel count it reads 0): 32 addresses in a bit table, two registers in a register table, 16
// channels to a register, lowest first. So one read may run from one latch block into the next
// when they lie next to each other. The clear address reads 0. Anything else is exception 2, and a
// function for a table the profile does not use at all is exception 1.
// Writes: only DO channels below the DO channel count (coils with 05 and 15, holding registers with
// 06 and 16), and the clear address, may be written. The clear happens when the clear address gets
// the profile's value (a coil ON or OFF, a register's value); any other value there does nothing.
#ifndef DIOSIM_REQUEST_HANDLER_H
#define DIOSIM_REQUEST_HANDLER_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <profiles/Profile.h>

#include "ModuleState.h"

namespace zarvell::sim {

// request: unit id and PDU, its CRC already checked and cut off. Returns the reply in the same
// form, or nothing when no reply is due (a broadcast, unit 0: writes are applied, reads ignored).
std::optional<std::vector<std::uint8_t>> answerRequest(ModuleState& state,
                                                       const qelsdk::config::Profile& profile,
                                                       std::span<const std::uint8_t> request);

} // namespace zarvell::sim

#endif
