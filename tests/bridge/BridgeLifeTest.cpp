// SPDX-License-Identifier: MIT
// zarvell-bridge over a plant's life, end to end: a reload by SIGHUP, the retained topics of
// modules taken out removed, a line shared by polls and a flood of commands, a slow module beside
// a good one, and a stop that answers every command it accepted.
#include "BridgeRig.h"

#include <csignal>
#include <fstream>
#include <set>

namespace zarvell::bridge::test {
namespace {

std::string errorOf(const Received& answer) {
    const auto value = nlohmann::json::parse(answer.payload, nullptr, false);
    return value.is_object() && value.contains("error") && value["error"].is_string()
               ? value["error"].get<std::string>()
               : std::string();
}

class BridgeLife : public BridgeRig {
protected:
    // The topics the broker retains under filter, as a consumer that comes now gets them: the
    // retained messages come before the marker it then sends itself.
    std::set<std::string> retainedUnder(const std::string& filter) {
        auto late = consumer("late-" + std::to_string(++lateClients_), filter);
        const std::string marker = "test/marker/" + std::to_string(lateClients_);
        EXPECT_TRUE(late->subscribe(marker));
        late->publish(marker, "end");
        EXPECT_TRUE(late->take(marker, kWait));
        std::set<std::string> topics;
        while (auto message = late->take([](const Received& r) { return r.retained; },
                                         std::chrono::milliseconds(0)))
            topics.insert(message->topic);
        return topics;
    }

    // Every answer to count commands on topic + "/result", in the order they came.
    std::vector<Received> answers(TestClient& client, const std::string& topic, int count) {
        std::vector<Received> got;
        for (int i = 0; i < count; ++i) {
            auto answer = client.take(topic + "/result", kWait);
            if (!answer)
                break;
            got.push_back(std::move(*answer));
        }
        return got;
    }

    int lateClients_ = 0;
};

TEST_F(BridgeLife, SighupTakesAGoodFileAndRefusesABadOne) {
    startBroker();
    addModule("press-7");
    addModule("press-8");
    auto watcher = consumer("watcher", "zarvell/#");
    BridgeOptions options;
    options.discovery = true;
    startBridge(options);
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));
    ASSERT_TRUE(watcher->take("zarvell/press-8/state", kWait));

    // press-8 taken out, press-9 added, press-7 as it was.
    entries_.erase(entries_.begin() + 1);
    addModule("press-9").sim().setInputs(0x9);
    writeConfig(options);
    bridge_->signal(SIGHUP);
    ASSERT_TRUE(watcher->take(stateWithDi("zarvell/press-9/state", 9), kWait));
    ASSERT_TRUE(bridge_->waitForLine("configuration reloaded", kWait));
    const auto retained = retainedUnder("zarvell/#");
    EXPECT_TRUE(retained.count("zarvell/press-7/state"));
    EXPECT_TRUE(retained.count("zarvell/press-9/availability"));
    for (const char* ghost : {"zarvell/press-8/state", "zarvell/press-8/availability"})
        EXPECT_FALSE(retained.count(ghost)) << ghost;
    const auto discovered = retainedUnder("homeassistant/#");
    EXPECT_TRUE(discovered.count("homeassistant/binary_sensor/zarvell_press-9_di0/config"));
    for (const std::string& topic : discovered)
        EXPECT_EQ(topic.find("press-8"), std::string::npos) << topic;

    // A bad file: refused with its place, and the bridge goes on with the one it runs.
    std::ofstream(folder() / "bridge.toml") << "[mqtt]\nurl = \"mqtt://x\"\nclient-id = 7\n";
    bridge_->signal(SIGHUP);
    EXPECT_TRUE(bridge_->waitForLine("reload refused", kWait));
    EXPECT_TRUE(bridge_->waitForLine("bridge.toml:3:13: [mqtt] client-id must be a string", kWait));
    watcher->publish("zarvell/press-9/do/set", "3");
    const auto answer = watcher->take("zarvell/press-9/do/set/result", kWait);
    ASSERT_TRUE(answer);
    EXPECT_EQ(json(*answer)["ok"], true) << answer->payload;

    bridge_->signal(SIGTERM);
    EXPECT_EQ(bridge_->wait(), 0);
}

TEST_F(BridgeLife, AStartRemovesTheRetainedTopicsTheConfigurationNoLongerHas) {
    startBroker();
    addModule("press-7", 100, false, 16, 8);
    addModule("press-8");
    BridgeOptions options;
    options.discovery = true;
    auto watcher = consumer("watcher", "zarvell/#");
    auto home = consumer("home", "homeassistant/#");
    startBridge(options);
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));
    ASSERT_TRUE(watcher->take("zarvell/press-8/state", kWait));
    // The last entries of each module: all of them are out before the stop.
    ASSERT_TRUE(home->take("homeassistant/switch/zarvell_press-7_do7/config", kWait));
    ASSERT_TRUE(home->take("homeassistant/switch/zarvell_press-8_do7/config", kWait));
    bridge_->signal(SIGTERM);
    ASSERT_EQ(bridge_->wait(), 0);

    // press-7 cut from 16 DI to 8, press-8 taken out, while the bridge was stopped.
    modules_.push_back(std::make_unique<SimulatedModule>(8, 8));
    entries_ = {{"press-7", modules_.back().get(), 100, false, 1, {}}};
    startBridge(options);
    ASSERT_TRUE(bridge_->waitForLine("retained topics removed", kWait));
    ASSERT_TRUE(watcher->take(
        [](const Received& r) { return r.topic == "zarvell/press-8/state" && r.payload.empty(); },
        kWait));
    const auto discovered = retainedUnder("homeassistant/#");
    EXPECT_TRUE(discovered.count("homeassistant/binary_sensor/zarvell_press-7_di7/config"));
    for (const std::string& topic : discovered) {
        EXPECT_EQ(topic.find("press-8"), std::string::npos) << topic;
        for (int n = 8; n < 16; ++n)
            EXPECT_EQ(topic.find("press-7_di" + std::to_string(n) + "/"), std::string::npos)
                << topic;
    }
    const auto retained = retainedUnder("zarvell/#");
    EXPECT_FALSE(retained.count("zarvell/press-8/availability"));
    EXPECT_TRUE(retained.count("zarvell/press-7/availability"));
}

TEST_F(BridgeLife, PollsTakeTurnsWithAFloodOfCommands) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto client = consumer("client", "zarvell/press-7/#");
    startBridge();
    ASSERT_TRUE(client->take("zarvell/press-7/state", kWait));

    // Every reply 20 ms late: a command (write and read-back) takes about 60 ms, so 60 of them
    // hold the line for seconds.
    module.sim().injectFault({zarvell::sim::Fault::Delay, -1, 20, 0});
    constexpr int kCommands = 60;
    for (int i = 0; i < kCommands; ++i)
        client->publish("zarvell/press-7/do/set", i % 2 == 0 ? "1" : "2");
    ASSERT_TRUE(client->take("zarvell/press-7/do/set/result", kWait));
    module.sim().setInputs(0x5);
    ASSERT_TRUE(client->take(stateWithDi("zarvell/press-7/state", 5), kWait));
    // The change was read between two commands, not after the last of them.
    EXPECT_LT(client->pending("zarvell/press-7/do/set/result").size(), std::size_t{kCommands - 10});
    EXPECT_EQ(answers(*client, "zarvell/press-7/do/set", kCommands - 1).size(),
              std::size_t{kCommands - 1});
}

struct ExpiryCase {
    const char* name;
    std::optional<int> commandTimeoutMs;
    std::optional<std::uint32_t> expiryS; // MQTT 5 message expiry of each command
};

void PrintTo(const ExpiryCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandsThatWaitTooLong : public BridgeLife,
                                public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(CommandsThatWaitTooLong, AreAnsweredExpiredNotCarriedOutLate) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto client = consumer("client", "zarvell/press-7/#");
    BridgeOptions options;
    options.commandTimeoutMs = GetParam().commandTimeoutMs;
    startBridge(options);
    ASSERT_TRUE(client->take("zarvell/press-7/state", kWait));

    // About 150 ms a command: 40 of them take 6 s, far past what each may wait.
    module.sim().injectFault({zarvell::sim::Fault::Delay, -1, 50, 0});
    constexpr int kCommands = 40;
    for (int i = 0; i < kCommands; ++i) {
        if (GetParam().expiryS)
            client->publishExpiring("zarvell/press-7/do/set", "1", *GetParam().expiryS);
        else
            client->publish("zarvell/press-7/do/set", "1");
    }
    const auto got = answers(*client, "zarvell/press-7/do/set", kCommands);
    ASSERT_EQ(got.size(), std::size_t{kCommands});
    int expired = 0;
    for (const Received& answer : got)
        expired += errorOf(answer) == "expired: the line was busy" ? 1 : 0;
    EXPECT_GT(expired, 0);
    EXPECT_LT(expired, kCommands); // the first ones were carried out
}

INSTANTIATE_TEST_SUITE_P(Bridge, CommandsThatWaitTooLong,
                         ::testing::Values(ExpiryCase{"CommandTimeout", 1000, std::nullopt},
                                           ExpiryCase{"MessageExpiry", std::nullopt, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(BridgeLife, EveryAcceptedCommandIsAnsweredAtAStop) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto client = consumer("client", "zarvell/press-7/#");
    startBridge();
    ASSERT_TRUE(client->take("zarvell/press-7/state", kWait));

    module.sim().injectFault({zarvell::sim::Fault::Delay, -1, 30, 0});
    constexpr int kCommands = 50;
    for (int i = 0; i < kCommands; ++i)
        client->publish("zarvell/press-7/do/set", "1");
    ASSERT_TRUE(client->take("zarvell/press-7/do/set/result", kWait));
    bridge_->signal(SIGTERM);
    const auto got = answers(*client, "zarvell/press-7/do/set", kCommands - 1);
    EXPECT_EQ(got.size(), std::size_t{kCommands - 1});
    int stopping = 0;
    for (const Received& answer : got)
        stopping += errorOf(answer) == "not carried out: the bridge is stopping" ? 1 : 0;
    EXPECT_GT(stopping, 0);
    EXPECT_EQ(bridge_->wait(), 0);
}

TEST_F(BridgeLife, ASlowModuleDoesNotTakeItsNeighbourOffline) {
    startBroker();
    modules_.push_back(std::make_unique<SimulatedModule>(8, 8, std::string(), std::vector<int>{2}));
    SimulatedModule& line = *modules_.back();
    addEntry({"press-1", &line, 100, false, 1, {}});
    addEntry({"press-2", &line, 100, false, 2, {}});
    auto watcher = consumer("watcher", "zarvell/+/availability");
    startBridge();
    for (const char* topic : {"zarvell/press-1/availability", "zarvell/press-2/availability"})
        ASSERT_TRUE(
            watcher->take([&](const Received& r) { return isPayload(r, topic, "online"); }, kWait));

    // Unit 1 answers 750 ms late, past the bridge's 300 ms deadline on Modbus TCP: unit 2's
    // request waits behind it on the one line and misses its own deadline too; asked again at
    // once, it is answered in time.
    line.sim().injectFault(1, {zarvell::sim::Fault::Delay, -1, 750, 0});
    ASSERT_TRUE(watcher->take(
        [](const Received& r) { return isPayload(r, "zarvell/press-1/availability", "offline"); },
        kWait));
    // press-1 is asked again after its back-off (100, 200, 400 ms): each time press-2 waits
    // behind it.
    ASSERT_TRUE(bridge_->waitForLine("press-1: offline after 3 missed polls", kWait));
    line.sim().injectFault(1, {});
    ASSERT_TRUE(watcher->take(
        [](const Received& r) { return isPayload(r, "zarvell/press-1/availability", "online"); },
        kWait));
    EXPECT_TRUE(watcher->pending("zarvell/press-2/availability").empty())
        << watcher->pending("zarvell/press-2/availability").front().payload;
}

} // namespace
} // namespace zarvell::bridge::test
