// SPDX-License-Identifier: MIT
// The three commands a module takes from the broker. A command is checked whole before the line
// is touched, so a bad payload writes nothing; a good one is answered only after its write and a
// read-back of what the module then holds.
#ifndef ZARVELL_BRIDGE_MODULE_COMMANDS_H
#define ZARVELL_BRIDGE_MODULE_COMMANDS_H

#include "BridgeConfig.h"
#include "Outbox.h"

#include "qelsdk/Module.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zarvell::bridge {

// do/set: every DO channel written at once, bit n the state of channel n.
struct WriteEveryDo {
    std::uint32_t value = 0;
};
// do/N/set: one channel; the others are read first and written back as they were.
struct WriteChannel {
    int channel = 0;
    bool on = false;
};
struct ClearAll {};

using PlannedCommand = std::variant<WriteEveryDo, WriteChannel, ClearAll>;

// The command, or the reason it is refused (a string), from its topic and payload alone.
std::variant<PlannedCommand, std::string> planCommand(const ModuleSettings& module,
                                                      const CommandRequest& request);

struct CommandOutcome {
    std::string payload;  // the answer, {"ok": ...}
    bool touched = false; // something may have been written: poll the module again at once
};

CommandOutcome carryOut(qelsdk::Module& line, const ModuleSettings& module,
                        const PlannedCommand& command);

} // namespace zarvell::bridge

#endif
