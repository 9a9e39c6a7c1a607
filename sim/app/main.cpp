// SPDX-License-Identifier: MIT
// dio-module-sim: a simulated DIO module on a pseudo-terminal, for the panel, scripts and tests.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <diosim/Simulator.h>
#include <profiles/TerminalText.h>
#include <service/Log.h>
#include <service/Signals.h>

#include "Console.h"

#include <posixio/ErrnoText.h>
#include "ConsoleCommands.h"
#include "Options.h"

namespace {

// What the log gets to write its last lines before the program ends: a standard error nobody
// reads must not hold the exit.
constexpr std::chrono::milliseconds kLastLines{500};

// A reader gone from stdout is not a stop. Reading or writing the terminal from the background
// must not stop the module either: the console waits for the foreground instead, woken by the
// SIGCONT that fg sends.
bool ignoreSignals() {
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGTTIN, SIG_IGN) != SIG_ERR &&
           std::signal(SIGTTOU, SIG_IGN) != SIG_ERR;
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = "dio-module-sim";
    service::startLog(program);
    std::string error;
    const auto options =
        zarvell::sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        service::log(service::Severity::Error, error);
        service::flushLog(kLastLines);
        std::cerr << "Try '" << program << " --help'.\n";
        return 2;
    }
    if (options->help) {
        std::cout << zarvell::sim::usage(program);
        return 0;
    }
    // A terminal that goes away (its window closed) stops the simulator as cleanly as Ctrl-C. Held
    // back before the serving thread starts, so that the console alone takes them.
    service::SignalWatch signals(service::Signal::Stop, /*continued=*/true);
    if (!signals.ok() || !ignoreSignals()) {
        service::log(service::Severity::Error,
                     "cannot set up signals: " + posixio::errnoText(errno));
        service::flushLog(kLastLines);
        return 1;
    }

    zarvell::sim::Config config = options->config;
    if (options->trace) {
        config.trace = [](const std::string& line) {
            (void)std::fprintf(stderr, "%s\n", qelsdk::terminalText(line).c_str());
        };
    }
    zarvell::sim::Simulator simulator(config);

    const bool started = simulator.start(&error);
    if (!started) {
        service::log(service::Severity::Error, error);
        service::flushLog(kLastLines);
        return 1;
    }
    if (!options->quiet) {
        std::ostringstream status;
        status << "unit " << config.unit;
        for (const int unit : config.moreUnits) {
            status << "," << unit;
        }
        status << ", ";
        if (config.listen.rfind("tcp://", 0) != 0) {
            status << config.baud << " " << config.dataBits << config.parity << config.stopBits
                   << ", ";
        }
        status << config.diChannels << " DI, " << config.doChannels << " DO, "
               << (config.profile.empty() ? "" : "profile " + config.profile + ", ") << "on "
               << simulator.endpoint()
               << (config.linkPath.empty() ? "" : " (" + config.linkPath + ")")
               << (config.echo ? ", echoing" : "");
        service::log(service::Severity::Info, status.str());
    }
    // The console's hint is the console's own, written straight to the terminal; after the status
    // line, so that is let out first. Before the ready line, and in one write: whoever waits for
    // that line may print at once, and standard error is unbuffered.
    if (!options->quiet && zarvell::sim::consoleIsTerminal()) {
        service::flushLog(kLastLines);
        std::cerr << std::string(zarvell::sim::kCommandHint) +
                         (zarvell::sim::consoleReadable() ? "" : " (once in the foreground: fg)") +
                         "\n";
    }
    std::cout << simulator.endpoint() << std::endl;

    zarvell::sim::serveConsole(simulator, signals);
    simulator.stop();
    if (!options->quiet) {
        service::log(service::Severity::Info, "stopped");
    }
    service::flushLog(kLastLines);
    return 0;
}
