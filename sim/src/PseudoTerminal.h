// SPDX-License-Identifier: MIT
// The module's end of the line: a pseudo-terminal whose controlling end the simulator serves and
// whose terminal device clients open. The simulator keeps a descriptor on the device open, raw, for
// its whole life: the controlling end then never reads EIO between clients, and a client opening
// the device finds it raw with echo off rather than in a fresh terminal's cooked mode.
#ifndef DIOSIM_PSEUDO_TERMINAL_H
#define DIOSIM_PSEUDO_TERMINAL_H

#include <optional>
#include <string>

#include <protocol/LineSettings.h>

namespace zarvell::sim {

using protocol::LineSettings;

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool open(const LineSettings& line, std::string* error);
    void close();

    int controlFd() const { return control_; } // non-blocking
    // The rate the terminal is set to now: a pseudo-terminal's two ends share their settings, so
    // this is what the client last set (baud 0 for a rate outside the table). Parity and
    // character size are not kept by Linux on a pseudo-terminal.
    std::optional<LineSettings> currentSettings() const;
    int deviceFd() const { return device_; }
    const std::string& devicePath() const { return path_; }

private:
    int control_ = -1;
    int device_ = -1;
    std::string path_;
};

} // namespace zarvell::sim

#endif
