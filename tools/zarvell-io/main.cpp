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
    const zarvell::io::ParsedCommandLine parsed = zarvell::io::parseCommandLine(argc, argv);
    if (!parsed.options) {
        if (!parsed.error.empty())
            (void)std::fprintf(stderr, "zarvell-io: %s\n(zarvell-io --help shows the usage)\n",
                               parsed.error.c_str());
        (void)std::fputs(parsed.help.c_str(), stdout);
        return parsed.exitStatus;
    }
    const zarvell::io::ToolOptions& options = *parsed.options;
    // The tool prints every reason itself, so the library's own error lines would only repeat
    // them. Frames stay when they are asked for, here or through QELSDK_LOG / QELSDK_TRACE.
    const bool frames = options.trace || qelsdk::logLevel() == qelsdk::LogLevel::Frames;
    qelsdk::setLogLevel(frames ? qelsdk::LogLevel::Frames : qelsdk::LogLevel::Off);
    switch (options.command) {
    case zarvell::io::Command::Scan:
        return zarvell::io::runScan(options);
    case zarvell::io::Command::Watch:
        return zarvell::io::runWatch(options);
    case zarvell::io::Command::Ports:
        return zarvell::io::runPorts(options.json);
    default:
        return zarvell::io::runModuleCommand(options);
    }
}
