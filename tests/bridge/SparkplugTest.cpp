// SPDX-License-Identifier: MIT
// zarvell-bridge as a Sparkplug B edge node, end to end: the program against a real mosquitto and
// simulated modules, watched by a host that decodes every message with the bridge's schema.
#include "BridgeRig.h"
#include "SparkplugHost.h"

#include <csignal>
#include <set>

namespace zarvell::bridge::test {
namespace {

constexpr const char* kNbirth = "spBv1.0/plant/NBIRTH/line1";
constexpr const char* kNdeath = "spBv1.0/plant/NDEATH/line1";
constexpr const char* kNcmd = "spBv1.0/plant/NCMD/line1";

std::string deviceTopic(const char* type, const std::string& device = "press-7") {
    return std::string("spBv1.0/plant/") + type + "/line1/" + device;
}

class Sparkplug : public BridgeRig {
protected:
    // The [sparkplug] table rides on the rig's lines of [mqtt]: a new table starts there.
    BridgeOptions options(const std::string& primaryHost = {}) {
        BridgeOptions options;
        options.mqttLines = "\n[sparkplug]\ngroup-id = \"plant\"\nedge-node-id = \"line1\"\n";
        if (!primaryHost.empty())
            options.mqttLines += "primary-host-id = \"" + primaryHost + "\"\n";
        return options;
    }

    SparkplugHost& startHost(const std::string& hostId = {}) {
        host_ = std::make_unique<SparkplugHost>(broker_->port(), hostId);
        EXPECT_TRUE(host_->connect());
        return *host_;
    }

    // The DBIRTH of press-7, with the alias of each metric by its name.
    SparkplugPayload deviceBirth(const std::string& device = "press-7") {
        auto birth = host_->take(deviceTopic("DBIRTH", device), kWait);
        EXPECT_TRUE(birth) << "no DBIRTH of " << device;
        if (!birth)
            return {};
        for (const SparkplugMetric& metric : birth->payload.metrics())
            aliases_[metric.name()] = metric.alias();
        return birth->payload;
    }

    std::uint64_t alias(const std::string& name) { return aliases_.at(name); }

    // The next DDATA of press-7 that carries the metric, and its value there.
    std::optional<SparkplugMetric> nextValue(const std::string& name) {
        const std::uint64_t wanted = alias(name);
        const auto data = host_->take(
            [&](const SparkplugMessage& m) {
                return m.topic == deviceTopic("DDATA") && metricAliased(m.payload, wanted);
            },
            kWait);
        if (!data)
            return std::nullopt;
        return *metricAliased(data->payload, wanted);
    }

    SparkplugPayload command(std::vector<SparkplugMetric> metrics) {
        SparkplugPayload payload;
        payload.set_timestamp(1);
        for (SparkplugMetric& metric : metrics)
            *payload.add_metrics() = std::move(metric);
        return payload;
    }

    void TearDown() override {
        if (host_)
            for (const std::string& fault : host_->faults())
                ADD_FAILURE() << "host: " << fault;
        host_.reset();
        BridgeRig::TearDown();
    }

    std::unique_ptr<SparkplugHost> host_;
    std::map<std::string, std::uint64_t> aliases_;
};

TEST_F(Sparkplug, BirthsNameEveryMetricAndDataCarriesOnlyWhatChanged) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    module.sim().setInputs(0x81);
    SparkplugHost& host = startHost();
    startBridge(options());

    const auto nbirth = host.take(kNbirth, kWait);
    ASSERT_TRUE(nbirth);
    EXPECT_EQ(nbirth->qos, 0);
    EXPECT_FALSE(nbirth->retained);
    EXPECT_EQ(nbirth->payload.seq(), 0u);
    EXPECT_TRUE(nbirth->payload.has_timestamp());
    const SparkplugMetric* bdSeq = metricNamed(nbirth->payload, "bdSeq");
    ASSERT_TRUE(bdSeq);
    EXPECT_EQ(bdSeq->datatype(), 4u); // Int64
    EXPECT_TRUE(bdSeq->has_long_value());
    const SparkplugMetric* rebirth = metricNamed(nbirth->payload, "Node Control/Rebirth");
    ASSERT_TRUE(rebirth);
    EXPECT_EQ(rebirth->datatype(), 11u);
    EXPECT_FALSE(rebirth->boolean_value());

    const SparkplugPayload dbirth = deviceBirth();
    std::set<std::string> names;
    std::set<std::uint64_t> aliases{bdSeq->alias(), rebirth->alias()};
    for (const SparkplugMetric& metric : dbirth.metrics()) {
        EXPECT_TRUE(metric.has_alias() && metric.has_datatype() && metric.has_timestamp())
            << metric.name();
        EXPECT_TRUE(aliases.insert(metric.alias()).second)
            << "alias taken twice: " << metric.name();
        names.insert(metric.name());
    }
    for (int channel = 0; channel < 8; ++channel)
        for (const char* prefix : {"DI/", "DO/", "Latches/Low/", "Latches/High/"})
            EXPECT_TRUE(names.count(prefix + std::to_string(channel))) << prefix << channel;
    for (const char* name : {"Latches/Clear", "Health/Missed Polls", "Health/Last Error"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_TRUE(metricNamed(dbirth, "DI/0")->boolean_value());
    EXPECT_FALSE(metricNamed(dbirth, "DI/1")->boolean_value());
    EXPECT_TRUE(metricNamed(dbirth, "DI/7")->boolean_value());
    EXPECT_EQ(metricNamed(dbirth, "DI/7")->datatype(), 11u);
    EXPECT_EQ(metricNamed(dbirth, "Health/Missed Polls")->datatype(), 7u);
    EXPECT_EQ(metricNamed(dbirth, "Health/Last Error")->datatype(), 12u);

    module.sim().setInputs(0x83);
    const auto data = host.take(deviceTopic("DDATA"), kWait);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->qos, 0);
    const SparkplugMetric* di1 = metricAliased(data->payload, alias("DI/1"));
    ASSERT_TRUE(di1);
    EXPECT_TRUE(di1->boolean_value());
    EXPECT_GE(di1->timestamp(), metricNamed(dbirth, "DI/1")->timestamp());
    for (const SparkplugMetric& metric : data->payload.metrics()) {
        EXPECT_FALSE(metric.has_name()) << "data goes by alias alone";
        EXPECT_TRUE(metric.has_timestamp());
        for (const char* unchanged : {"DI/0", "DI/7", "DO/0", "Health/Missed Polls"})
            EXPECT_NE(metric.alias(), alias(unchanged)) << unchanged << " did not change";
    }
    // Nothing changes: nothing is said, however many polls go by.
    EXPECT_FALSE(host.comes(deviceTopic("DDATA"), std::chrono::milliseconds(500)));
}

TEST_F(Sparkplug, AShortPulseIsItsRisingAndFallingValueEachWithItsTimestamp) {
    startBroker();
    SimulatedModule& module = addModule("press-7", 100, true);
    SparkplugHost& host = startHost();
    startBridge(options());
    const SparkplugPayload dbirth = deviceBirth();
    // The captured latches are the bridge's means to the pulse, not metrics of their own.
    EXPECT_FALSE(metricNamed(dbirth, "Latches/Low/0"));
    const std::uint64_t bornAt = metricNamed(dbirth, "DI/2")->timestamp();

    module.pulseBeforeNextPoll(0x4);
    const auto rising = nextValue("DI/2");
    const auto falling = nextValue("DI/2");
    ASSERT_TRUE(rising && falling);
    EXPECT_TRUE(rising->boolean_value());
    EXPECT_FALSE(falling->boolean_value());
    EXPECT_GT(rising->timestamp(), bornAt);
    EXPECT_LT(rising->timestamp(), falling->timestamp());
    (void)host;
}

TEST_F(Sparkplug, RebirthOnRequestRepeatsEveryBirthInTheSameSession) {
    startBroker();
    addModule("press-7");
    addModule("press-8");
    SparkplugHost& host = startHost();
    startBridge(options());
    const auto first = host.take(kNbirth, kWait);
    ASSERT_TRUE(first);
    deviceBirth("press-7");
    deviceBirth("press-8");

    host.command(kNcmd, command({booleanMetric("Node Control/Rebirth", true)}));
    const auto again = host.take(kNbirth, kWait);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload.seq(), 0u);
    EXPECT_EQ(metricNamed(again->payload, "bdSeq")->long_value(),
              metricNamed(first->payload, "bdSeq")->long_value());
    deviceBirth("press-7");
    deviceBirth("press-8");
}

TEST_F(Sparkplug, ADcmdWritesAndIsFollowedByTheReadBack) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    SparkplugHost& host = startHost();
    startBridge(options());
    deviceBirth();

    host.command(deviceTopic("DCMD"), command({booleanMetric("DO/3", true)}));
    auto value = nextValue("DO/3");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->boolean_value());
    EXPECT_EQ(module.sim().outputs(), 0x8u);

    // By alias, as a host that learnt the births writes; and again: the read-back still says it.
    SparkplugMetric byAlias;
    byAlias.set_alias(alias("DO/3"));
    byAlias.set_boolean_value(false);
    for (int turn = 0; turn < 2; ++turn) {
        host.command(deviceTopic("DCMD"), command({byAlias}));
        value = nextValue("DO/3");
        ASSERT_TRUE(value) << "turn " << turn;
        EXPECT_FALSE(value->boolean_value());
    }
    EXPECT_EQ(module.sim().outputs(), 0u);

    host.command(deviceTopic("DCMD"), command({booleanMetric("Latches/Clear", true)}));
    value = nextValue("Latches/Clear");
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->boolean_value());
}

TEST_F(Sparkplug, BadCommandsAreRefusedLoggedOnceAndChangeNothing) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    SparkplugHost& host = startHost();
    Process& bridge = startBridge(options());
    ASSERT_TRUE(host.take(kNbirth, kWait));
    deviceBirth();

    SparkplugMetric asInteger;
    asInteger.set_name("DO/0");
    asInteger.set_datatype(7);
    asInteger.set_int_value(1);
    SparkplugMetric asText = booleanMetric("DO/0", true);
    asText.set_string_value("true");
    SparkplugMetric unknownAlias;
    unknownAlias.set_alias(999999);
    unknownAlias.set_boolean_value(true);
    SparkplugMetric wrongAlias = booleanMetric("DO/0", true);
    wrongAlias.set_alias(alias("DO/1"));
    const struct {
        std::string topic;
        std::string payload;
        std::string said;
    } cases[] = {
        {deviceTopic("DCMD"), "\xff\xff\xff", "does not decode"},
        {deviceTopic("DCMD"), command({booleanMetric("DO/99", true)}).SerializeAsString(),
         "metric \"DO/99\" is not a metric of the device"},
        {deviceTopic("DCMD"), command({unknownAlias}).SerializeAsString(),
         "alias 999999 is not a metric of the device"},
        {deviceTopic("DCMD"), command({asInteger}).SerializeAsString(),
         "DO/0 must be Boolean, not UInt32"},
        {deviceTopic("DCMD"), command({asText}).SerializeAsString(),
         "DO/0 must be a Boolean value, not a string"},
        {deviceTopic("DCMD"), command({wrongAlias}).SerializeAsString(), "not its own"},
        {deviceTopic("DCMD"), command({booleanMetric("DI/0", true)}).SerializeAsString(),
         "DI/0 cannot be written"},
        // Good then bad in one command: the good part is not carried out either.
        {deviceTopic("DCMD"),
         command({booleanMetric("DO/0", true), booleanMetric("DO/100", true)}).SerializeAsString(),
         "\"DO/100\" is not a metric"},
        {deviceTopic("DCMD", "ghost"), command({booleanMetric("DO/0", true)}).SerializeAsString(),
         "DCMD for ghost: no such device"},
        {kNcmd, command({booleanMetric("Node Control/Reboot", true)}).SerializeAsString(),
         "NCMD: metric \"Node Control/Reboot\" is not a metric of the node"},
    };
    for (const auto& bad : cases) {
        host.publish(bad.topic, bad.payload);
        EXPECT_TRUE(bridge.waitForLine(bad.said, kWait)) << bad.said;
    }
    // The same bad command again is not said again.
    host.publish(cases[1].topic, cases[1].payload);
    // The node goes on: a good command after them is carried out, and nothing before it was.
    host.command(deviceTopic("DCMD"), command({booleanMetric("DO/5", true)}));
    const auto value = nextValue("DO/5");
    ASSERT_TRUE(value);
    EXPECT_EQ(module.sim().outputs(), 0x20u);
    std::size_t said = 0;
    const std::string output = bridge.output();
    for (std::size_t at = output.find("\"DO/99\""); at != std::string::npos;
         at = output.find("\"DO/99\"", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << output;
    for (const SparkplugMessage& message : host.pending())
        EXPECT_NE(message.type, "NBIRTH") << "a bad NCMD is no rebirth";
}

TEST_F(Sparkplug, AModuleThatStopsAnsweringDiesAndIsBornAgainWhenBack) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    SparkplugHost& host = startHost();
    startBridge(options());
    deviceBirth();

    module.sim().injectFault({zarvell::sim::Fault::NoReply, -1, 0, 0});
    const auto missed = nextValue("Health/Missed Polls");
    ASSERT_TRUE(missed);
    EXPECT_EQ(missed->int_value(), 1u);
    const auto death = host.take(deviceTopic("DDEATH"), kWait);
    ASSERT_TRUE(death);
    EXPECT_EQ(death->qos, 0);

    module.sim().setInputs(0x2);
    module.sim().injectFault({});
    const SparkplugPayload reborn = deviceBirth();
    ASSERT_TRUE(metricNamed(reborn, "DI/1"));
    EXPECT_TRUE(metricNamed(reborn, "DI/1")->boolean_value());
    EXPECT_EQ(metricNamed(reborn, "Health/Missed Polls")->int_value(), 0u);
    EXPECT_FALSE(metricNamed(reborn, "Health/Last Error")->string_value().empty());
}

TEST_F(Sparkplug, TheBrokerSaysTheNdeathOfAKilledNodeWithItsBirthsBdSeq) {
    startBroker();
    addModule("press-7");
    SparkplugHost& host = startHost();
    Process& bridge = startBridge(options());
    const auto nbirth = host.take(kNbirth, kWait);
    ASSERT_TRUE(nbirth);
    deviceBirth();

    bridge.signal(SIGKILL);
    const auto ndeath = host.take(kNdeath, kWait);
    ASSERT_TRUE(ndeath);
    EXPECT_EQ(ndeath->qos, 1);
    EXPECT_FALSE(ndeath->retained);
    EXPECT_FALSE(ndeath->payload.has_seq());
    ASSERT_EQ(ndeath->payload.metrics_size(), 1);
    EXPECT_EQ(metricNamed(ndeath->payload, "bdSeq")->long_value(),
              metricNamed(nbirth->payload, "bdSeq")->long_value());
}

TEST_F(Sparkplug, WithAPrimaryHostTheNodeIsBornOnlyWhileTheHostIsOnline) {
    startBroker();
    addModule("press-7");
    SparkplugHost& host = startHost("scada");
    host.publishState(false, 1000);
    Process& bridge = startBridge(options("scada"));
    ASSERT_TRUE(bridge.waitForLine("connected to", kWait));
    EXPECT_FALSE(host.comes(kNbirth, std::chrono::seconds(1))) << "born while the host is offline";

    host.publishState(true, 2000);
    const auto first = host.take(kNbirth, kWait);
    ASSERT_TRUE(first);
    deviceBirth();
    const auto bdSeq = metricNamed(first->payload, "bdSeq")->long_value();

    // The host leaves: the node's death, said by the node itself.
    host.publishState(false, 3000);
    const auto death = host.take(kNdeath, kWait);
    ASSERT_TRUE(death);
    EXPECT_EQ(metricNamed(death->payload, "bdSeq")->long_value(), bdSeq);
    ASSERT_TRUE(bridge.waitForLine("is offline", kWait));

    // A STATE older than the last one is the host's past: no birth.
    host.publishState(true, 2000);
    EXPECT_FALSE(host.comes(kNbirth, std::chrono::seconds(1)));

    host.publishState(true, 4000);
    const auto again = host.take(kNbirth, kWait);
    ASSERT_TRUE(again);
    EXPECT_GT(metricNamed(again->payload, "bdSeq")->long_value(), bdSeq);
    deviceBirth();
}

} // namespace
} // namespace zarvell::bridge::test
