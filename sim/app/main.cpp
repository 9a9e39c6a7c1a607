// SPDX-License-Identifier: MIT
// dio-module-sim: a simulated DIO module on a pseudo-terminal, for the panel, scripts and tests.
#include <system_error>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <diosim/Simulator.h>
#include <qelsdk/TerminalText.h>
#include <service/Log.h>

#include "Commands.h"
#include "Console.h"
#include "Options.h"

namespace {

// What the log gets to write its last lines before the program ends: a standard error nobody
// reads must not hold the exit.
constexpr std::chrono::milliseconds kLastLines{500};

int g_wakePipe[2] = {-1, -1};

void wake(diosim::Wake what) {
    const int saved = errno;
    const char byte = static_cast<char>(what);
    [[maybe_unused]] const ssize_t n = write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

extern "C" void onStopSignal(int) {
    wake(diosim::Wake::Stop);
}
extern "C" void onContinue(int) {
    wake(diosim::Wake::Continue);
}

bool installSignals() {
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto install = [](int number, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(number, &action, nullptr) == 0;
    };
    // A reader gone from stdout is not a stop. Reading or writing the terminal from the
    // background must not stop the module either: the console waits for the foreground instead,
    // woken by the SIGCONT that fg sends.
    // A terminal that goes away (its window closed) stops the simulator as cleanly as Ctrl-C.
    return install(SIGINT, onStopSignal) && install(SIGTERM, onStopSignal) &&
           install(SIGHUP, onStopSignal) && install(SIGCONT, onContinue) &&
           install(SIGPIPE, SIG_IGN) && install(SIGTTIN, SIG_IGN) && install(SIGTTOU, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = "dio-module-sim";
    service::startLog(program);
    std::string error;
    const auto options =
        diosim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        service::log(service::Severity::Error, error);
        service::flushLog(kLastLines);
        std::cerr << "Try '" << program << " --help'.\n";
        return 2;
    }
    if (options->help) {
        std::cout << diosim::usage(program);
        return 0;
    }
    if (!installSignals()) {
        service::log(service::Severity::Error,
                     "cannot set up signals: " + std::generic_category().message(errno));
        service::flushLog(kLastLines);
        return 1;
    }

    diosim::Config config = options->config;
    if (options->trace) {
        config.trace = [](const std::string& line) {
            (void)std::fprintf(stderr, "%s\n", qelsdk::terminalText(line).c_str());
        };
    }
    diosim::Simulator simulator(config);

    // The serving thread leaves the stop signals to this one.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGCONT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const bool started = simulator.start(&error);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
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
    if (!options->quiet && diosim::consoleIsTerminal()) {
        service::flushLog(kLastLines);
        std::cerr << std::string(diosim::kCommandHint) +
                         (diosim::consoleReadable() ? "" : " (once in the foreground: fg)") + "\n";
    }
    std::cout << simulator.endpoint() << std::endl;

    diosim::serveConsole(simulator, g_wakePipe[0]);
    simulator.stop();
    if (!options->quiet) {
        service::log(service::Severity::Info, "stopped");
    }
    service::flushLog(kLastLines);
    return 0;
}
