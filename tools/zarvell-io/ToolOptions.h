// SPDX-License-Identifier: MIT
// What a zarvell-io command line asks for, once parsed and checked.
#ifndef ZARVELL_IO_TOOL_OPTIONS_H
#define ZARVELL_IO_TOOL_OPTIONS_H

#include "cli/LineOptions.h"
#include "qelsdk/ConnectionString.h"
#include "qelsdk/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::io {

enum class Command { Read, Clear, Write, Scan, Watch, Ports };

struct ToolOptions {
    Command command = Command::Read;
    std::string port = "COM1:";
    cli::LineOptions line; // what was not given comes from the port file, else 8N1 at 9600
    int address = 1;       // as typed on the panel, without MODULE_ADDRESS_FLAG
    int totalDi = 8;
    int totalDo = 8;
    bool trace = false;
    bool json = false;
    std::optional<std::string> profile; // NAME or path, for every unit

    std::uint32_t writeValue = 0;

    std::vector<int> scanBauds; // in the order they are tried
    std::vector<int> scanUnits; // ascending, each once
    int probeMarginMs = 20;     // the think time a probe allows on top of the wire time
    bool scanFirst = false;     // stop at the first module found
    bool scanProgress = false;  // with --json: progress and finds as JSON lines as they come

    int intervalMs = 200;

    // The line at this baud rate in the character format asked for; what was not asked for
    // comes from the port file.
    qelsdk::LineSettings lineAt(int lineBaud) const {
        return {{lineBaud, line.parity, line.dataBits, line.stopBits},
                port,
                line.parityGiven,
                line.stopBitsGiven};
    }
    // --profile, for the session to load before it opens the port.
    qelsdk::SessionOptions sessionOptions() const { return {profile}; }
    // A scan tries the format asked for (8N1 by default), whatever the port file says: it is
    // how a line's format is found.
    qelsdk::LineSettings scanLineAt(int lineBaud) const {
        return {{lineBaud, line.parity, line.dataBits, line.stopBits}, port, true, true};
    }
};

} // namespace zarvell::io

#endif
