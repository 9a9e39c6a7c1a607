// SPDX-License-Identifier: MIT
// zarvell-io: the module I/O library from the command line, for scripts and for commissioning a
// line: read, clear and write a module, scan a line for modules, watch one, list the ports.
#include "BusScan.h"
#include "CommandLine.h"
#include "PortsCommand.h"
#include "ReadClearWrite.h"
#include "Watch.h"

#include "qelsdk/ErrorLog.h"

#include <cstdio>

int main(int argc, char** argv) {
    const zarvellio::ParsedCommandLine parsed = zarvellio::parseCommandLine(argc, argv);
    if (!parsed.options) {
        if (!parsed.error.empty())
            (void)std::fprintf(stderr, "zarvell-io: %s\n(zarvell-io --help shows the usage)\n",
                               parsed.error.c_str());
        (void)std::fputs(parsed.help.c_str(), stdout);
        return parsed.exitStatus;
    }
    const zarvellio::ToolOptions& options = *parsed.options;
    // The tool prints every reason itself, so the library's own error lines would only repeat
    // them. Frames stay when they are asked for, here or through QELSDK_LOG / QELSDK_TRACE.
    const bool frames = options.trace || qelsdk::logLevel() == qelsdk::LogLevel::Frames;
    qelsdk::setLogLevel(frames ? qelsdk::LogLevel::Frames : qelsdk::LogLevel::Off);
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
