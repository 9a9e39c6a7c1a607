// SPDX-License-Identifier: MIT
// zarvell-bridge end to end: the program against a real mosquitto and simulated modules over
// Modbus TCP, watched through the topics its consumers read.
#include "BridgeRig.h"

#include <csignal>
#include <cstdio>
#include <ostream>

namespace zarvell::bridge::test {
namespace {

bool isEvent(const Received& r, const std::string& topic, const char* block, int channel,
             const char* edge) {
    if (r.topic != topic)
        return false;
    auto value = nlohmann::json::parse(r.payload, nullptr, false);
    return value.is_object() && value["block"] == block && value["channel"] == channel &&
           value["edge"] == edge;
}

TEST_F(BridgeRig, PublishesStateAndAvailabilityAtStart) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    module.sim().setInputs(0x81);
    auto watcher = consumer("watcher", "zarvell/#");
    startBridge();

    EXPECT_TRUE(watcher->take(
        [](const Received& r) {
            return isPayload(r, "zarvell/bridge/line1/availability", "online");
        },
        kWait));
    EXPECT_TRUE(watcher->take(
        [](const Received& r) { return isPayload(r, "zarvell/press-7/availability", "online"); },
        kWait));
    const auto state = watcher->take("zarvell/press-7/state", kWait);
    ASSERT_TRUE(state);
    nlohmann::json value = json(*state);
    EXPECT_EQ(numberAt(value, "DI"), 0x81);
    EXPECT_EQ(numberAt(value, "DO"), 0);
    for (const char* key : {"DI_LOW", "DO_LOW", "DI_HIGH", "DO_HIGH"})
        EXPECT_TRUE(value[key].is_number()) << key;
    ASSERT_TRUE(value["timestamp"].is_string());
    const auto stamp = value["timestamp"].get<std::string>();
    // RFC 3339 in UTC with milliseconds: 2026-12-22T10:56:11.123Z
    EXPECT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp.back(), 'Z');

    // Retained: a consumer that comes later gets the state and both availabilities at once.
    auto late = consumer("late", "zarvell/#");
    const auto retained = late->take(stateWithDi("zarvell/press-7/state", 0x81), kWait);
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retained);
    EXPECT_TRUE(late->take(
        [](const Received& r) {
            return r.retained && isPayload(r, "zarvell/press-7/availability", "online");
        },
        kWait));
}

TEST_F(BridgeRig, GivesOneEventPerChannelEdge) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/press-7/#");
    startBridge();
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));

    module.sim().setInputs(0x5);
    const std::string events = "zarvell/press-7/event";
    const auto rising0 = watcher->take(
        [&](const Received& r) { return isEvent(r, events, "DI", 0, "rising"); }, kWait);
    ASSERT_TRUE(rising0);
    EXPECT_FALSE(rising0->retained);
    nlohmann::json value = json(*rising0);
    EXPECT_EQ(value["pulse"], false);
    EXPECT_TRUE(value["timestamp"].is_string());
    EXPECT_TRUE(watcher->take(
        [&](const Received& r) { return isEvent(r, events, "DI", 2, "rising"); }, kWait));
    ASSERT_TRUE(watcher->take(stateWithDi("zarvell/press-7/state", 5), kWait));

    module.sim().setInputs(0x1);
    EXPECT_TRUE(watcher->take(
        [&](const Received& r) { return isEvent(r, events, "DI", 2, "falling"); }, kWait));
    ASSERT_TRUE(watcher->take(stateWithDi("zarvell/press-7/state", 1), kWait));
    // Two changes, three edges: nothing else was said.
    EXPECT_TRUE(watcher->pending(events).empty()) << watcher->pending(events).front().payload;
}

TEST_F(BridgeRig, CatchesAPulseShorterThanThePollWithCapturedLatches) {
    startBroker();
    SimulatedModule& module = addModule("press-7", 100, true);
    auto watcher = consumer("watcher", "zarvell/press-7/event");
    auto states = consumer("states", "zarvell/press-7/state");
    startBridge();
    // The first poll has read and cleared the latches.
    ASSERT_TRUE(states->take("zarvell/press-7/state", kWait));

    module.pulseBeforeNextPoll(0x2);
    const std::string events = "zarvell/press-7/event";
    const auto rising = watcher->take(
        [&](const Received& r) { return isEvent(r, events, "DI", 1, "rising"); }, kWait);
    const auto falling = watcher->take(
        [&](const Received& r) { return isEvent(r, events, "DI", 1, "falling"); }, kWait);
    ASSERT_TRUE(rising && falling);
    for (const Received* edge : {&*rising, &*falling}) {
        EXPECT_EQ(json(*edge)["pulse"], true) << edge->payload;
    }
}

struct CommandCase {
    const char* name;
    const char* leaf; // after zarvell/press-7/
    const char* payload;
    std::uint32_t outputsBefore;
    bool ok;
    std::uint32_t outputsAfter; // what the module holds after it
    const char* error;          // a part of the reason, when refused
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class Commands : public BridgeRig, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, AreAnsweredAfterTheWriteAndARead) {
    const CommandCase& c = GetParam();
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/press-7/availability");
    startBridge();
    ASSERT_TRUE(watcher->take("zarvell/press-7/availability", kWait));

    auto commander = consumer("commander", "replies/#");
    ASSERT_TRUE(commander->subscribe("zarvell/press-7/#"));
    if (c.outputsBefore != 0) {
        char hex[16];
        (void)std::snprintf(hex, sizeof hex, "%x", c.outputsBefore);
        commander->publish("zarvell/press-7/do/set", hex);
        ASSERT_TRUE(commander->take("zarvell/press-7/do/set/result", kWait));
    }
    const std::string topic = std::string("zarvell/press-7/") + c.leaf;
    const auto answerOf = [&](const std::optional<Received>& answer) {
        ASSERT_TRUE(answer) << "no answer to " << topic;
        nlohmann::json value = json(*answer);
        ASSERT_TRUE(value["ok"].is_boolean()) << answer->payload;
        EXPECT_EQ(value["ok"], c.ok) << answer->payload;
        if (c.ok && std::string(c.leaf).starts_with("do/")) {
            EXPECT_EQ(numberAt(value, "DO"), c.outputsAfter) << answer->payload;
        }
        if (!c.ok) {
            ASSERT_TRUE(value["error"].is_string()) << answer->payload;
            const auto error = value["error"].get<std::string>();
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    };

    // Without a response topic the answer goes to <command>/result ...
    commander->publish(topic, c.payload);
    answerOf(commander->take(topic + "/result", kWait));
    EXPECT_EQ(module.sim().outputs(), c.outputsAfter);

    // ... with one, there, carrying the request's correlation data.
    commander->publish(topic, c.payload, std::string("replies/commander"), std::string("req-42"));
    const auto answer = commander->take("replies/commander", kWait);
    answerOf(answer);
    ASSERT_TRUE(answer && answer->correlation);
    EXPECT_EQ(*answer->correlation, "req-42");
    EXPECT_EQ(module.sim().outputs(), c.outputsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, Commands,
    ::testing::Values(
        CommandCase{"SetDo", "do/set", "a5", 0, true, 0xA5, ""},
        CommandCase{"SetDoWith0x", "do/set", "0x0F", 0xF0, true, 0x0F, ""},
        CommandCase{"MinusOneIsNotADoValue", "do/set", "-1", 0x2, false, 0x2, "not a hex value"},
        CommandCase{"ChannelOnOnTop", "do/3/set", "ON", 0x10, true, 0x18, ""},
        CommandCase{"ChannelOff", "do/4/set", "OFF", 0x11, true, 0x01, ""},
        CommandCase{"ClearLatches", "latches/clear", "", 0x3, true, 0x3, ""},
        CommandCase{"NotHex", "do/set", "12g4", 0x2, false, 0x2, "not a hex value"},
        CommandCase{"EmptyValue", "do/set", "", 0x2, false, 0x2, "not a hex value"},
        CommandCase{"TooWide", "do/set", "1ffffffff", 0x2, false, 0x2, "not a hex value"},
        CommandCase{"ChannelOutOfRange", "do/8/set", "ON", 0x2, false, 0x2, "no DO channel"},
        CommandCase{"ChannelNotANumber", "do/x/set", "ON", 0x2, false, 0x2, "no DO channel"},
        CommandCase{"NeitherOnNorOff", "do/1/set", "1", 0x2, false, 0x2, "ON or OFF"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(BridgeRig, ClearCommandClearsTheLatches) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/press-7/#");
    startBridge();
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));
    module.sim().setInputs(0x4);
    ASSERT_TRUE(watcher->take(stateWithDi("zarvell/press-7/state", 4), kWait));
    ASSERT_EQ(module.sim().latch(true, false), 0x4u);

    watcher->publish("zarvell/press-7/latches/clear", "now");
    const auto answer = watcher->take("zarvell/press-7/latches/clear/result", kWait);
    ASSERT_TRUE(answer);
    EXPECT_EQ(numberAt(json(*answer), "DI_HIGH"), 0) << answer->payload;
    EXPECT_EQ(module.sim().latch(true, false), 0u);
}

TEST_F(BridgeRig, AModuleThatStopsAnsweringGoesOfflineAndComesBack) {
    startBroker();
    SimulatedModule& silent = addModule("press-7");
    SimulatedModule& other = addModule("press-8");
    auto watcher = consumer("watcher", "zarvell/#");
    startBridge();
    const auto availability = [&](const char* topic, const char* payload) {
        return watcher->take([&](const Received& r) { return isPayload(r, topic, payload); },
                             kWait);
    };
    ASSERT_TRUE(availability("zarvell/press-7/availability", "online"));
    ASSERT_TRUE(availability("zarvell/press-8/availability", "online"));

    silent.sim().injectFault({zarvell::sim::Fault::NoReply, -1, 0, 0});
    EXPECT_TRUE(availability("zarvell/press-7/availability", "offline"));
    // The other module, on its own line, goes on being reported meanwhile.
    other.sim().setInputs(0x1);
    EXPECT_TRUE(watcher->take(stateWithDi("zarvell/press-8/state", 1), kWait));

    // A change made while it was away shows when it answers again.
    silent.sim().setInputs(0x2);
    silent.sim().injectFault({});
    EXPECT_TRUE(availability("zarvell/press-7/availability", "online"));
    EXPECT_TRUE(watcher->take(stateWithDi("zarvell/press-7/state", 2), kWait));
    EXPECT_TRUE(bridge_->waitForLine("press-7: offline after 3 missed polls", kWait));
}

TEST_F(BridgeRig, ASilentUnitOnALineDoesNotHoldUpTheOtherOnIt) {
    startBroker();
    // One open connection to the module's server, polled for unit 1, which answers, and unit 2,
    // which nothing answers.
    SimulatedModule& module = addModule("press-7");
    addEntry({"ghost", &module, 100, false, 2, {}});
    auto watcher = consumer("watcher", "zarvell/#");
    startBridge();
    EXPECT_TRUE(watcher->take(
        [](const Received& r) { return isPayload(r, "zarvell/ghost/availability", "offline"); },
        kWait));
    for (const std::uint32_t inputs : {0x1u, 0x3u, 0x0u}) {
        module.sim().setInputs(inputs);
        EXPECT_TRUE(watcher->take(stateWithDi("zarvell/press-7/state", inputs), kWait)) << inputs;
    }
    EXPECT_TRUE(watcher->pending("zarvell/ghost/state").empty());
}

TEST_F(BridgeRig, ABlockTheProfileLacksIsNullInTheState) {
    startBroker();
    const std::string profile = std::string(ZARVELL_PROFILES) + "/no-latches.toml";
    modules_.push_back(std::make_unique<SimulatedModule>(8, 8, profile));
    addEntry({"plain", modules_.back().get(), 100, false, 1, profile});
    auto watcher = consumer("watcher", "zarvell/plain/state");
    startBridge();
    const auto state = watcher->take("zarvell/plain/state", kWait);
    ASSERT_TRUE(state);
    nlohmann::json value = json(*state);
    EXPECT_EQ(numberAt(value, "DI"), 0);
    for (const char* key : {"DI_LOW", "DO_LOW", "DI_HIGH", "DO_HIGH"})
        EXPECT_TRUE(value.contains(key) && value[key].is_null()) << key << ": " << state->payload;
}

TEST_F(BridgeRig, AChangeWhileTheBrokerIsDownReachesAPersistentSubscriber) {
    Broker& broker = startBroker();
    SimulatedModule& module = addModule("press-7");
    {
        // The historian's session outlives its connection and the broker's restart.
        auto historian = consumer("historian", "zarvell/press-7/event", true);
    }
    auto watcher = consumer("watcher", "zarvell/press-7/state");
    startBridge();
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));
    watcher.reset();

    broker.stop();
    ASSERT_TRUE(bridge_->waitForLine("lost", kWait));
    const std::uint64_t asked = module.sim().requestsReceived();
    module.sim().setInputs(0x8);
    // Two whole polls made while the broker is away: the change is in the bridge's queue.
    ASSERT_TRUE(module.sim().waitForRequests(asked + 8, 10000));
    ASSERT_TRUE(broker.start()) << broker.output();

    ClientOptions options;
    options.id = "historian";
    options.port = broker.port();
    options.persistent = true;
    TestClient historian(options);
    ASSERT_TRUE(historian.connect());
    EXPECT_TRUE(historian.take(
        [](const Received& r) { return isEvent(r, "zarvell/press-7/event", "DI", 3, "rising"); },
        kWait));
    // And the state goes out again after the reconnect.
    auto late = consumer("late", "zarvell/press-7/state");
    EXPECT_TRUE(late->take(stateWithDi("zarvell/press-7/state", 8), kWait));
}

TEST_F(BridgeRig, AFullQueueDropsTheOldestEventsAndKeepsTheLatestState) {
    Broker& broker = startBroker();
    SimulatedModule& module = addModule("press-7", 50);
    auto watcher = consumer("watcher", "zarvell/press-7/state");
    BridgeOptions options;
    options.queueLimit = 3;
    startBridge(options);
    ASSERT_TRUE(watcher->take("zarvell/press-7/state", kWait));
    watcher.reset();

    broker.stop();
    ASSERT_TRUE(bridge_->waitForLine("lost", kWait));
    // Eleven changes, each seen by a whole poll (four requests each) while the broker is away:
    // eleven events for a queue of three.
    for (int i = 1; i <= 11; ++i) {
        const std::uint64_t asked = module.sim().requestsReceived();
        module.sim().setInputs(static_cast<std::uint32_t>(i % 2));
        ASSERT_TRUE(module.sim().waitForRequests(asked + 8, 10000));
    }
    ASSERT_TRUE(broker.start()) << broker.output();
    EXPECT_TRUE(bridge_->waitForLine("events dropped while the broker was away", kWait));
    // The state the module was left in, not the one retained before the broker went away.
    auto late = consumer("late", "zarvell/press-7/state");
    EXPECT_TRUE(late->take(stateWithDi("zarvell/press-7/state", 1), kWait));
}

TEST_F(BridgeRig, TheLastWillSaysOfflineWhenTheBridgeIsKilled) {
    startBroker();
    addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/bridge/line1/availability");
    startBridge();
    ASSERT_TRUE(watcher->take([](const Received& r) { return r.payload == "online"; }, kWait));
    bridge_->signal(SIGKILL);
    const auto will =
        watcher->take([](const Received& r) { return r.payload == "offline"; }, kWait);
    EXPECT_TRUE(will);
}

TEST_F(BridgeRig, SigtermPublishesOfflineAndExitsWithZero) {
    startBroker();
    addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/bridge/line1/availability");
    startBridge();
    ASSERT_TRUE(watcher->take([](const Received& r) { return r.payload == "online"; }, kWait));
    bridge_->signal(SIGTERM);
    EXPECT_EQ(bridge_->wait(), 0);
    EXPECT_TRUE(watcher->take([](const Received& r) { return r.payload == "offline"; }, kWait));
    auto late = consumer("late", "zarvell/bridge/line1/availability");
    const auto retained = late->take("zarvell/bridge/line1/availability", kWait);
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->payload, "offline");
}

TEST_F(BridgeRig, AnnouncesEveryChannelToHomeAssistant) {
    startBroker();
    addModule("press-7", 100, false, 4, 2);
    auto watcher = consumer("watcher", "homeassistant/#");
    BridgeOptions options;
    options.discovery = true;
    startBridge(options);

    // A binary sensor and an event entity per DI channel, a switch per DO channel.
    std::vector<Received> entries;
    for (int i = 0; i < 10; ++i) {
        auto entry = watcher->take([](const Received&) { return true; }, kWait);
        ASSERT_TRUE(entry) << "only " << i << " discovery entries";
        EXPECT_TRUE(entry->topic.ends_with("/config")) << entry->topic;
        entries.push_back(*entry);
    }
    const auto find = [&](const std::string& topic) -> const Received* {
        for (const Received& r : entries)
            if (r.topic == topic)
                return &r;
        return nullptr;
    };
    const Received* sensor = find("homeassistant/binary_sensor/zarvell_press-7_di3/config");
    ASSERT_TRUE(sensor);
    nlohmann::json di = json(*sensor);
    ASSERT_TRUE(di["value_template"].is_string() && di["availability"].is_array()) << di;
    EXPECT_EQ(di["state_topic"], "zarvell/press-7/state");
    const auto diTemplate = di["value_template"].get<std::string>();
    EXPECT_NE(diTemplate.find("value_json.DI"), std::string::npos);
    EXPECT_NE(diTemplate.find("bitwise_and(8)"), std::string::npos);
    nlohmann::json& availability = di["availability"];
    ASSERT_EQ(availability.size(), 2u);
    EXPECT_EQ(availability[0]["topic"], "zarvell/bridge/line1/availability");
    EXPECT_EQ(availability[1]["topic"], "zarvell/press-7/availability");

    const Received* output = find("homeassistant/switch/zarvell_press-7_do1/config");
    ASSERT_TRUE(output);
    nlohmann::json dout = json(*output);
    EXPECT_EQ(dout["command_topic"], "zarvell/press-7/do/1/set");
    EXPECT_EQ(dout["payload_on"], "ON");
    ASSERT_TRUE(dout["value_template"].is_string()) << dout;
    EXPECT_NE(dout["value_template"].get<std::string>().find("value_json.DO"), std::string::npos);
}

TEST_F(BridgeRig, ConnectsOverTlsWithAPasswordAndSaysWhyWhenRefused) {
    startBroker({true, true});
    addModule("press-7");
    ClientOptions options;
    options.id = "watcher";
    options.port = broker_->port();
    options.username = "watcher";
    options.password = "watch";
    options.caFile = broker_->caFile().string();
    TestClient watcher(options);
    ASSERT_TRUE(watcher.connect());
    ASSERT_TRUE(watcher.subscribe("zarvell/#"));

    BridgeOptions bridge;
    bridge.tls = true;
    bridge.username = "bridge";
    bridge.password = "wrong";
    startBridge(bridge);
    const std::string where = "127.0.0.1:" + std::to_string(broker_->port());
    EXPECT_TRUE(bridge_->waitForLine("not authorised by " + where, kWait));
    bridge_.reset();

    bridge.password = "secret";
    bridge.caFile = broker_->otherCaFile().string();
    startBridge(bridge);
    EXPECT_TRUE(bridge_->waitForLine("certificate verify failed", kWait));
    bridge_.reset();

    bridge.caFile.reset();
    startBridge(bridge);
    EXPECT_TRUE(watcher.take(
        [](const Received& r) {
            return isPayload(r, "zarvell/bridge/line1/availability", "online");
        },
        kWait));
    EXPECT_TRUE(watcher.take("zarvell/press-7/state", kWait));
}

} // namespace
} // namespace zarvell::bridge::test
