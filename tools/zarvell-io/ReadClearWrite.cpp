// SPDX-License-Identifier: MIT
#include "ReadClearWrite.h"

#include "Failure.h"
#include <modulevalues/ModuleReading.h>

#include "qelsdk/Session.h"

#include <QELSDK.h>

#include <cstdio>

namespace zarvell::io {

int runModuleCommand(const ToolOptions& options) {
    // The session reads the port file and the profiles before it opens the port, so a missing or
    // broken one fails without touching the line.
    const auto session =
        qelsdk::Session::open(options.lineAt(options.line.baud), options.sessionOptions());
    if (!session)
        return reportLibraryFailure();
    qelsdk::Module& module = session->module();
    const std::int32_t address = MODULE_ADDRESS_FLAG | options.address;

    switch (options.command) {
    case Command::Read: {
        const auto reading =
            modulevalues::readModule(module, address, options.totalDi, options.totalDo);
        if (!reading)
            return reportLibraryFailure();
        (void)std::fputs(options.json ? (modulevalues::readingJson(*reading) + "\n").c_str()
                                      : modulevalues::readingText(*reading).c_str(),
                         stdout);
        return 0;
    }
    case Command::Clear:
        return module.clearLatches(address) ? 0 : reportLibraryFailure();
    case Command::Write:
        return module.writeDo(address, options.totalDo, options.writeValue)
                   ? 0
                   : reportLibraryFailure();
    default:
        return 2;
    }
}

} // namespace zarvell::io
