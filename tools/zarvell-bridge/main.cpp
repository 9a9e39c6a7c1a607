// SPDX-License-Identifier: MIT
// zarvell-bridge: publishes DIO modules to an MQTT broker and takes their commands from it.
#include "Bridge.h"
#include "BridgeConfig.h"

#include <CLI/CLI.hpp>
#include <mosquitto.h>
#include <qelsdk/ErrorLog.h>
#include <service/Log.h>
#include <service/Signals.h>

#include <csignal>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// What is still queued at a stop gets this long to reach the broker.
constexpr std::chrono::milliseconds kFlushOnStop{3000};

// Each fault of a configuration on a line of its own.
void logFaults(std::string_view faults) {
    for (std::size_t at = 0; at <= faults.size();) {
        const std::size_t end = std::min(faults.find('\n', at), faults.size());
        service::log(service::Severity::Info, faults.substr(at, end - at));
        at = end + 1;
    }
}

// SIGHUP: the file is read again. A good one replaces the running configuration (the link stays
// up unless [mqtt] changed); a bad one is refused with its faults and the bridge goes on as it
// was. false when a new link could not be set up.
bool reload(const std::string& path, zarvell::bridge::MqttSettings& running,
            std::unique_ptr<zarvell::bridge::Bridge>& bridge) {
    auto next = zarvell::bridge::loadBridgeConfig(path);
    if (!next) {
        service::log(service::Severity::Info, "reload refused, going on as before:");
        logFaults(next.error());
        return true;
    }
    if (next->mqtt == running) {
        bridge->reload(std::move(*next));
        return true;
    }
    service::log(service::Severity::Info,
                 "reload: [mqtt] or [sparkplug] changed, connecting to the broker again");
    running = next->mqtt;
    (void)bridge->stop(kFlushOnStop);
    bridge = std::make_unique<zarvell::bridge::Bridge>(std::move(*next));
    return bridge->start();
}

int run(int argc, char** argv) {
    CLI::App app{"Publishes DIO modules to an MQTT broker and takes DO writes and latch clears "
                 "from it.",
                 "zarvell-bridge"};
    std::string configPath;
    bool checkOnly = false;
    app.add_option("--config", configPath, "the configuration file (TOML)")->required();
    app.add_flag("--check", checkOnly, "only check the configuration file");
    CLI11_PARSE(app, argc, argv);

    auto config =
        zarvell::bridge::loadBridgeConfig(configPath, checkOnly ? zarvell::bridge::ConfigUse::Check
                                                                : zarvell::bridge::ConfigUse::Run);
    if (!config) {
        logFaults(config.error());
        return 1;
    }
    if (checkOnly) {
        std::printf("%s: %zu modules, broker %s\n", configPath.c_str(), config->modules.size(),
                    config->mqtt.broker.endpoint().c_str());
        return 0;
    }

    // The stop signals and SIGHUP (reload) are taken by this thread alone; every other thread
    // starts with them blocked. A broken connection shows as an error, not as SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
    service::SignalWatch signals(service::Signal::Reload);
    if (!signals.ok()) {
        service::log(service::Severity::Info, "cannot watch for signals");
        return 1;
    }

    (void)mosquitto_lib_init();
    int status = 0;
    {
        zarvell::bridge::MqttSettings running = config->mqtt;
        auto bridge = std::make_unique<zarvell::bridge::Bridge>(std::move(*config));
        bool up = bridge->start();
        while (up && signals.wait() == service::Signal::Reload)
            up = reload(configPath, running, bridge);
        if (up) {
            if (!bridge->stop(kFlushOnStop)) {
                // The connect does not block; only a name lookup of the broker's host, which
                // libmosquitto makes blocking, can still hold the link's thread, and the client
                // cannot be freed under it: not a clean stop, and the status says so.
                service::log(service::Severity::Info,
                             "stopped while the broker's host name was still being "
                             "looked up");
                service::flushLog(std::chrono::milliseconds(500)); // _Exit runs no atexit
                std::_Exit(1);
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
    // The library's own lines (a module's failed read, traced frames) go the same way: a write of
    // theirs to a full standard error would hold a port's thread just as well.
    qelsdk::setLogSink(
        [](std::string_view line) { service::log(service::Severity::Warning, line); });
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "zarvell-bridge: %s\n", error.what());
        return 1;
    }
}
