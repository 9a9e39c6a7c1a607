// SPDX-License-Identifier: MIT
// dio-module-sim: a simulated DIO module on a pseudo-terminal, for the panel, scripts and tests.
#include <system_error>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <diosim/Simulator.h>
#include <qelsdk/TerminalText.h>

#include "Commands.h"
#include "Console.h"
#include "Options.h"

namespace {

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
    std::string error;
    const auto options =
        diosim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::cerr << program << ": " << qelsdk::terminalText(error) << "\n"
                  << "Try '" << program << " --help'.\n";
        return 2;
    }
    if (options->help) {
        std::cout << diosim::usage(program);
        return 0;
    }
    if (!installSignals()) {
        std::cerr << program
                  << ": cannot set up signals: " << std::generic_category().message(errno) << "\n";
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
        std::cerr << program << ": " << qelsdk::terminalText(error) << "\n";
        return 1;
    }
    if (!options->quiet) {
        std::cerr << program << ": unit " << config.unit;
        for (const int unit : config.moreUnits) {
            std::cerr << "," << unit;
        }
        std::cerr << ", ";
        if (config.listen.rfind("tcp://", 0) != 0) {
            std::cerr << config.baud << " " << config.dataBits << config.parity << config.stopBits
                      << ", ";
        }
        std::cerr << config.diChannels << " DI, " << config.doChannels << " DO, "
                  << (config.profile.empty() ? "" : "profile " + config.profile + ", ") << "on "
                  << simulator.endpoint()
                  << (config.linkPath.empty() ? "" : " (" + config.linkPath + ")")
                  << (config.echo ? ", echoing" : "") << std::endl;
    }
    // Before the ready line, and in one write: whoever waits for that line may print at once, and
    // standard error is unbuffered.
    if (!options->quiet && diosim::consoleIsTerminal()) {
        std::cerr << std::string(diosim::kCommandHint) +
                         (diosim::consoleReadable() ? "" : " (once in the foreground: fg)") + "\n";
    }
    std::cout << simulator.endpoint() << std::endl;

    diosim::serveConsole(simulator, g_wakePipe[0]);
    simulator.stop();
    if (!options->quiet) {
        std::cerr << program << ": stopped\n";
    }
    return 0;
}
