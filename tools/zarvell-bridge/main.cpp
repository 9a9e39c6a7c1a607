// SPDX-License-Identifier: MIT
// zarvell-bridge: publishes DIO modules to an MQTT broker and takes their commands from it.
#include "Bridge.h"
#include "BridgeConfig.h"
#include "Log.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>
#include <service/Log.h>

#include <csignal>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace {

// What is still queued at a stop gets this long to reach the broker.
constexpr std::chrono::milliseconds kFlushOnStop{3000};

int run(int argc, char** argv) {
    CLI::App app{"Publishes DIO modules to an MQTT broker and takes DO writes and latch clears "
                 "from it.",
                 "zarvell-bridge"};
    std::string configPath;
    bool checkOnly = false;
    app.add_option("--config", configPath, "the configuration file (TOML)")->required();
    app.add_flag("--check", checkOnly, "only check the configuration file");
    CLI11_PARSE(app, argc, argv);

    auto config = zarvellbridge::loadBridgeConfig(configPath);
    if (!config) {
        zarvellbridge::logLine(config.error());
        return 1;
    }
    if (checkOnly) {
        std::printf("%s: %zu modules, broker %s\n", configPath.c_str(), config->modules.size(),
                    config->mqtt.broker.endpoint().c_str());
        return 0;
    }

    // The stop signals are taken by this thread alone, with sigwait; every other thread starts
    // with them blocked. A broken connection shows as an error, not as SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    (void)pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    (void)mosquitto_lib_init();
    int status = 0;
    {
        zarvellbridge::Bridge bridge(std::move(*config));
        if (bridge.start()) {
            int signal = 0;
            (void)sigwait(&stopSignals, &signal);
            if (!bridge.stop(kFlushOnStop)) {
                zarvellbridge::logLine("stopped while still connecting to the broker");
                service::flushLog(std::chrono::milliseconds(500)); // _Exit runs no atexit
                std::_Exit(0);
            }
        } else {
            status = 1;
        }
    }
    (void)mosquitto_lib_cleanup();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    service::startLog("zarvell-bridge");
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "zarvell-bridge: %s\n", error.what());
        return 1;
    }
}
