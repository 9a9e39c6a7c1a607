// zarvell-io: the module I/O library from the command line, for scripts and for commissioning a
// line: read, clear and write a module, scan a line for modules, watch one, list the ports.
#include "CommandLine.h"
#include "Commands.h"
#include "PortsCommand.h"
#include "Scan.h"
#include "Watch.h"

#include "qelsdk/Trace.h"

#include <cstdio>

int main(int argc, char** argv) {
    const zarvellio::ParsedCommandLine parsed = zarvellio::parseCommandLine(argc, argv);
    if (!parsed.options) {
        if (!parsed.error.empty())
            std::fprintf(stderr, "zarvell-io: %s\n(zarvell-io --help shows the usage)\n",
                         parsed.error.c_str());
        std::fputs(parsed.help.c_str(), stdout);
        return parsed.exitStatus;
    }
    const zarvellio::ToolOptions& options = *parsed.options;
    if (options.trace)
        qelsdk::setTraceEnabled(true);
    switch (options.command) {
    case zarvellio::Command::Scan:
        return zarvellio::runScan(options);
    case zarvellio::Command::Watch:
        return zarvellio::runWatch(options);
    case zarvellio::Command::Ports:
        return zarvellio::runPorts(options.json);
    default:
        return zarvellio::runModuleCommand(options);
    }
}
