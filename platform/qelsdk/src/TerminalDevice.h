// SPDX-License-Identifier: MIT
// What a path must be before the library opens it as a serial port: a character device of the
// kernel's tty subsystem (opening another device can rewind a tape, dial a modem or arm a
// watchdog) that is not the system console (where a press would write Modbus frames). Judged by
// stat() and sysfs, without opening anything.
#ifndef QELSDK_TERMINAL_DEVICE_H
#define QELSDK_TERMINAL_DEVICE_H

#include "ErrorRecord.h"

#include <string>
#include <sys/types.h>

namespace qelsdk::detail {

struct TerminalCheck {
    enum class Verdict { Terminal, StatFailed } verdict = Verdict::Terminal;
    int error = 0;    // StatFailed: the errno of stat()
    dev_t device = 0; // Terminal: the device number, to be found again on the opened descriptor
};

// The verdict, or why the path is refused.
Outcome<TerminalCheck> checkTerminalDevice(const std::string& path);

// Where sysfs is found ("/sys"); tests put a made-up tree in its place.
void setSysfsRoot(std::string root);

} // namespace qelsdk::detail

#endif
