// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "Failure.h"
#include "ModuleReading.h"
#include "UnitProfiles.h"

#include "qelsdk/Session.h"

#include <QELSDK.h>

#include <cstdio>
#include <string>

namespace zarvellio {

int runModuleCommand(const ToolOptions& options) {
    std::string reason;
    const auto profiles = unitProfilesFor(options, &reason);
    if (!profiles)
        return reportFailure(reason);
    const auto session = qelsdk::Session::open(options.lineAt(options.baud));
    if (!session)
        return reportLibraryFailure();
    qelsdk::Module& module = session->module();
    profiles->applyTo(module);
    const std::int32_t address = MODULE_ADDRESS_FLAG | options.address;

    switch (options.command) {
    case Command::Read: {
        const auto reading = readModule(module, address, options.totalDi, options.totalDo);
        if (!reading)
            return reportLibraryFailure();
        (void)std::fputs(options.json ? (readingJson(*reading) + "\n").c_str()
                                      : readingText(*reading).c_str(),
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

} // namespace zarvellio
