// dio-module-sim: a simulated DIO module on a pseudo-terminal, for the panel, scripts and tests.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <diosim/Simulator.h>

#include "Commands.h"
#include "Options.h"

namespace {

int g_signalPipe[2] = {-1, -1};
constexpr std::size_t kLongestLine = 4096;

extern "C" void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installStopSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
           sigaction(SIGPIPE, &ignore, nullptr) == 0; // a reader gone from stdout is not a stop
}

// Serves commands from standard input until quit or a stop signal. End of input is not a stop:
// run with stdin from /dev/null, it serves until signalled.
void serveCommands(diosim::Simulator& simulator) {
    bool inputOpen = true;
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, inputOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (!inputOpen || fds[1].revents == 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            inputOpen = false;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (pending.size() > kLongestLine && pending.find('\n') == std::string::npos) {
            std::cerr << "command line too long, ignored\n";
            pending.clear();
        }
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (diosim::runCommand(line, simulator, std::cout, std::cerr) ==
                diosim::CommandResult::Quit) {
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = "dio-module-sim";
    std::string error;
    const auto options =
        diosim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::cerr << program << ": " << error << "\n"
                  << "Try '" << program << " --help'.\n";
        return 2;
    }
    if (options->help) {
        std::cout << diosim::usage(program);
        return 0;
    }
    if (!installStopSignals()) {
        std::cerr << program << ": cannot set up signals: " << std::strerror(errno) << "\n";
        return 1;
    }

    diosim::Config config = options->config;
    if (options->trace) {
        config.trace = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
    diosim::Simulator simulator(config);

    // The serving thread leaves the stop signals to this one.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const bool started = simulator.start(&error);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    if (!started) {
        std::cerr << program << ": " << error << "\n";
        return 1;
    }
    if (!options->quiet) {
        std::cerr << program << ": unit " << config.unit << ", " << config.baud << " "
                  << config.dataBits << config.parity << config.stopBits << ", "
                  << config.diChannels << " DI, " << config.doChannels << " DO, on "
                  << simulator.devicePath()
                  << (config.linkPath.empty() ? "" : " (" + config.linkPath + ")") << "\n";
    }
    std::cout << simulator.devicePath() << std::endl;

    serveCommands(simulator);
    simulator.stop();
    if (!options->quiet) {
        std::cerr << program << ": stopped\n";
    }
    return 0;
}
