// The module's answer to one Modbus request, as a DIO module's register map gives it.
//
// Reads: every address from a block's channel 0 through channel 31 is readable (above the
// module's channel count it reads 0), so one read may run from one latch block into the next;
// the clear coil reads 0. Anything outside those windows is exception 2.
// Writes: only DO coils below the DO channel count, and the clear coil, may be written.
#ifndef DIOSIM_REQUEST_HANDLER_H
#define DIOSIM_REQUEST_HANDLER_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ModuleState.h"

namespace diosim {

// request: unit id and PDU, its CRC already checked and cut off. Returns the reply in the same
// form, or nothing when no reply is due (a broadcast, unit 0: writes are applied, reads ignored).
std::optional<std::vector<std::uint8_t>> answerRequest(ModuleState& state,
                                                       std::span<const std::uint8_t> request);

} // namespace diosim

#endif
