// SPDX-License-Identifier: MIT
#include "BridgeRig.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace zarvell::bridge::test {

SimulatedModule::SimulatedModule(int di, int dout, const std::string& profile,
                                 std::vector<int> moreUnits) {
    zarvell::sim::Config config;
    config.moreUnits = std::move(moreUnits);
    config.profile = profile;
    config.diChannels = di;
    config.doChannels = dout;
    config.inputs = zarvell::sim::InputMode::Fixed;
    config.listen = "tcp://127.0.0.1:0";
    config.trace = [this](const std::string& line) { saw(line); };
    sim_ = std::make_unique<zarvell::sim::Simulator>(config);
    std::string error;
    if (!sim_->start(&error))
        ADD_FAILURE() << "simulator: " << error;
}

std::string SimulatedModule::port() const {
    return "tcp://127.0.0.1:" + std::to_string(sim_->listenPort());
}

void SimulatedModule::saw(const std::string& line) {
    // "-> tt tt 00 00 00 06 01 0f ...": the module's answer to a write of coils (the DO).
    if (line.starts_with("->") && line.size() >= 26 && line.substr(23, 3) == " 0f" &&
        failAfterWrite_.exchange(false))
        sim_->injectFault({zarvell::sim::Fault::NoReply, 1, 0, 0});
    // "<- tt tt 00 00 00 06 01 02 00 00 ...": a request for discrete inputs from address 0, the
    // first request of a poll. The trace comes before the module answers it.
    constexpr std::string_view kDiValues = " 01 02 00 00 ";
    if (!line.starts_with("<-") || line.size() < 33 ||
        line.substr(20, kDiValues.size()) != kDiValues)
        return;
    const std::uint32_t bits = pulse_.exchange(0);
    if (bits == 0)
        return;
    sim_->setInputs(bits);
    sim_->setInputs(0);
}

void BridgeRig::TearDown() {
    if (HasFailure() && bridge_)
        std::cerr << "zarvell-bridge said:\n" << bridge_->output();
    bridge_.reset();
    broker_.reset();
    modules_.clear();
    if (folder_)
        std::filesystem::remove_all(*folder_);
}

std::filesystem::path BridgeRig::folder() {
    if (!folder_) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bridge-test-XXXXXX").string();
        folder_ = std::filesystem::path(::mkdtemp(pattern.data()));
    }
    return *folder_;
}

Broker& BridgeRig::startBroker(const BrokerOptions& options) {
    std::filesystem::create_directories(folder() / "broker");
    broker_ = std::make_unique<Broker>(folder() / "broker", options);
    EXPECT_TRUE(broker_->start()) << broker_->output();
    return *broker_;
}

SimulatedModule& BridgeRig::addModule(std::string name, int intervalMs, bool capturePulses, int di,
                                      int dout) {
    modules_.push_back(std::make_unique<SimulatedModule>(di, dout));
    entries_.push_back({std::move(name), modules_.back().get(), intervalMs, capturePulses, 1, {}});
    return *modules_.back();
}

std::string BridgeRig::configText(const BridgeOptions& options) {
    std::ostringstream text;
    const std::string url = options.url.value_or(std::string(options.tls ? "mqtts" : "mqtt") +
                                                 "://127.0.0.1:" + std::to_string(broker_->port()));
    text << "[mqtt]\nurl = \"" << url << "\"\nclient-id = \"" << options.clientId
         << "\"\nreconnect-min-ms = 100\nreconnect-max-ms = 400\n"
         << "discovery = " << (options.discovery ? "true" : "false") << "\n"
         << options.mqttLines;
    if (options.tls)
        text << "ca-file = \"" << options.caFile.value_or(broker_->caFile().string()) << "\"\n";
    if (options.username)
        text << "username = \"" << *options.username << "\"\n";
    if (options.password) {
        const auto file = folder() / "mqtt-password";
        std::ofstream(file) << *options.password << "\n";
        ::chmod(file.c_str(), 0600);
        text << "password-file = \"" << file.string() << "\"\n";
    }
    text << "\n[bridge]\nretry-min-ms = 100\nretry-max-ms = 400\n";
    if (options.queueLimit)
        text << "queue-limit = " << *options.queueLimit << "\n";
    if (options.commandTimeoutMs)
        text << "command-timeout-ms = " << *options.commandTimeoutMs << "\n";
    for (const ModuleEntry& entry : entries_)
        text << "\n[[module]]\nname = \"" << entry.name << "\"\nport = \"" << entry.module->port()
             << "\"\nunit = " << entry.unit << "\ndi = " << entry.module->sim().config().diChannels
             << "\ndo = " << entry.module->sim().config().doChannels
             << "\ninterval-ms = " << entry.intervalMs
             << "\ncapture-pulses = " << (entry.capturePulses ? "true" : "false") << "\n"
             << (entry.profile.empty() ? "" : "profile = \"" + entry.profile + "\"\n");
    return text.str();
}

std::filesystem::path BridgeRig::writeConfig(const BridgeOptions& options) {
    auto file = folder() / "bridge.toml";
    std::ofstream(file) << configText(options);
    return file;
}

Process& BridgeRig::startBridge(const BridgeOptions& options) {
    const auto file = writeConfig(options);
    // NOLINTBEGIN(concurrency-mt-unsafe): set before the bridge starts, read by it alone
    ::unsetenv("STATE_DIRECTORY");
    ::setenv("XDG_STATE_HOME", (folder() / "state").c_str(), 1);
    // NOLINTEND(concurrency-mt-unsafe)
    bridge_ = std::make_unique<Process>(ZARVELL_BRIDGE_PATH,
                                        std::vector<std::string>{"--config", file.string()});
    EXPECT_TRUE(bridge_->started());
    return *bridge_;
}

std::unique_ptr<TestClient> BridgeRig::consumer(const std::string& id, const std::string& filter,
                                                bool persistent) {
    ClientOptions options;
    options.id = id;
    options.port = broker_->port();
    options.persistent = persistent;
    auto client = std::make_unique<TestClient>(options);
    EXPECT_TRUE(client->connect()) << id << " cannot connect";
    EXPECT_TRUE(client->subscribe(filter)) << id << " cannot subscribe to " << filter;
    return client;
}

nlohmann::json json(const Received& message) {
    auto value = nlohmann::json::parse(message.payload, nullptr, false);
    EXPECT_TRUE(value.is_object()) << message.topic << ": not a JSON object: " << message.payload;
    return value.is_object() ? value : nlohmann::json::object();
}

double numberAt(const nlohmann::json& value, const char* key) {
    const bool number = value.contains(key) && value.at(key).is_number();
    EXPECT_TRUE(number) << key << " is not a number";
    return number ? value.at(key).get<double>() : -1;
}

} // namespace zarvell::bridge::test
