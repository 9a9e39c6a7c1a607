// SPDX-License-Identifier: MIT
// The rig every end-to-end test of the bridge runs on: a mosquitto of its own, simulated modules
// over Modbus TCP on 127.0.0.1 in this process, the zarvell-bridge program with a configuration
// the rig writes, and MQTT clients standing for the bridge's consumers.
#ifndef ZARVELL_BRIDGE_TESTS_BRIDGE_RIG_H
#define ZARVELL_BRIDGE_TESTS_BRIDGE_RIG_H

#include "Broker.h"
#include "Process.h"
#include "TestClient.h"

#include <diosim/Simulator.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvell::bridge::test {

inline constexpr auto kWait = std::chrono::seconds(15);

// A simulated module with a hook on its serving thread: a pulse made between two polls of the
// bridge, exactly, whatever the timing.
class SimulatedModule {
public:
    // profile: a module profile file the module serves; empty: the built-in default map.
    // moreUnits: units served on the same line besides unit 1.
    explicit SimulatedModule(int di = 8, int dout = 8, const std::string& profile = {},
                             std::vector<int> moreUnits = {});
    zarvell::sim::Simulator& sim() { return *sim_; }
    std::string port() const;
    // When the bridge next asks for the DI values, the inputs go to bits and back to 0 just
    // before the module answers: the values never show it, only the latches.
    void pulseBeforeNextPoll(std::uint32_t bits) { pulse_ = bits; }
    // The next DO write is answered; the request after it (the bridge's read-back) is not.
    void failTheRequestAfterTheNextWrite() { failAfterWrite_ = true; }

private:
    void saw(const std::string& line);

    std::atomic<std::uint32_t> pulse_{0};
    std::atomic<bool> failAfterWrite_{false};
    std::unique_ptr<zarvell::sim::Simulator> sim_;
};

struct ModuleEntry {
    std::string name;
    SimulatedModule* module = nullptr;
    int intervalMs = 100;
    bool capturePulses = false;
    int unit = 1;
    std::string profile; // the bridge's profile for it, a path; empty: none
};

struct BridgeOptions {
    std::string clientId = "line1";
    bool discovery = false;
    bool tls = false;
    std::optional<std::string> caFile; // with tls; default the broker's CA
    std::optional<std::string> username;
    std::optional<std::string> password; // written to a password file of mode 0600
    std::optional<int> queueLimit;
    std::optional<std::string> url; // another broker than the rig's
    std::string mqttLines;          // more lines of [mqtt], e.g. "keepalive-s = 5\n"
    std::optional<int> commandTimeoutMs;
};

class BridgeRig : public ::testing::Test {
protected:
    void TearDown() override;

    std::filesystem::path folder();
    Broker& startBroker(const BrokerOptions& options = {});
    SimulatedModule& addModule(std::string name, int intervalMs = 100, bool capturePulses = false,
                               int di = 8, int dout = 8);
    // One more module in the configuration, on the line of one already added.
    void addEntry(ModuleEntry entry) { entries_.push_back(std::move(entry)); }
    // Writes the configuration and starts zarvell-bridge on it. The bridge keeps its record of
    // retained topics in the test's folder.
    Process& startBridge(const BridgeOptions& options = {});
    // Writes the configuration of the entries as they stand (for a reload or the next start).
    std::filesystem::path writeConfig(const BridgeOptions& options = {});
    std::string configText(const BridgeOptions& options);
    // A consumer, connected and subscribed to filter.
    std::unique_ptr<TestClient> consumer(const std::string& id, const std::string& filter,
                                         bool persistent = false);

    std::unique_ptr<Broker> broker_;
    std::vector<std::unique_ptr<SimulatedModule>> modules_;
    std::vector<ModuleEntry> entries_;
    std::unique_ptr<Process> bridge_;

private:
    std::optional<std::filesystem::path> folder_;
};

// The payload as JSON, or a test failure.
nlohmann::json json(const Received& message);
double numberAt(const nlohmann::json& value, const char* key);

inline bool isPayload(const Received& r, const std::string& topic, const std::string& payload) {
    return r.topic == topic && r.payload == payload;
}

// A state on topic whose DI is the value given.
inline auto stateWithDi(const std::string& topic, double di) {
    return [topic, di](const Received& r) {
        if (r.topic != topic)
            return false;
        const auto value = nlohmann::json::parse(r.payload, nullptr, false);
        return value.is_object() && value.contains("DI") && value["DI"].is_number() &&
               value["DI"].get<double>() == di;
    };
}

} // namespace zarvell::bridge::test

#endif
