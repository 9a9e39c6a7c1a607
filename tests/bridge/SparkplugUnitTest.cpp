// SPDX-License-Identifier: MIT
// The edge node in process, its messages decoded as a host would: the [sparkplug] table, seq and
// bdSeq wrapping past 255, and the times given to a pulse's two values.
#include "BridgeConfig.h"
#include "SparkplugNode.h"

#include "sparkplug/sparkplug_b.pb.h"

#include <gtest/gtest.h>

namespace zarvell::bridge::sparkplug {
namespace {

constexpr const char* kMqtt = "[mqtt]\nurl = \"mqtt://broker.example\"\nclient-id = \"line1\"\n";
constexpr const char* kModule = "\n[[module]]\nname = \"press-7\"\nport = \"COM1:\"\n";

TEST(SparkplugConfig, TakesTheTableAndNamesItsFaults) {
    const auto good =
        parseBridgeConfig(std::string(kMqtt) +
                              "[sparkplug]\ngroup-id = \"plant\"\n"
                              "edge-node-id = \"line-1\"\nprimary-host-id = \"scada\"\n" +
                              kModule,
                          "bridge.toml");
    ASSERT_TRUE(good) << good.error();
    ASSERT_TRUE(good->mqtt.sparkplug);
    EXPECT_EQ(good->mqtt.sparkplug->groupId, "plant");
    EXPECT_EQ(good->mqtt.sparkplug->edgeNodeId, "line-1");
    EXPECT_EQ(good->mqtt.sparkplug->primaryHostId, std::optional<std::string>("scada"));

    const struct {
        std::string table;
        std::string fault;
    } cases[] = {
        {"[sparkplug]\nedge-node-id = \"n\"\n", "bridge.toml:4:1: [sparkplug] has no group-id"},
        {"[sparkplug]\ngroup-id = \"a/b\"\nedge-node-id = \"n\"\n",
         "bridge.toml:5:12: [sparkplug] group-id must be 1-128 printable characters"},
        {"[sparkplug]\ngroup-id = \"g\"\nedge-node-id = \"#\"\n",
         "bridge.toml:6:16: [sparkplug] edge-node-id must be"},
        {"[sparkplug]\ngroup-id = \"g\"\nedge-node-id = \"n\"\nprimary-host-id = \"\"\n",
         "primary-host-id must be"},
        {"[sparkplug]\ngroup-id = \"g\"\nedge-node-id = \"n\"\nhost = \"x\"\n",
         "unknown key '[sparkplug] host'"},
    };
    for (const auto& bad : cases) {
        const auto config =
            parseBridgeConfig(std::string(kMqtt) + bad.table + kModule, "bridge.toml");
        ASSERT_FALSE(config) << bad.table;
        EXPECT_NE(config.error().find(bad.fault), std::string::npos) << bad.table << "\n"
                                                                     << config.error();
    }
    const auto both = parseBridgeConfig(std::string(kMqtt) +
                                            "discovery = true\n[sparkplug]\ngroup-id = \"g\"\n"
                                            "edge-node-id = \"n\"\n" +
                                            kModule,
                                        "bridge.toml");
    ASSERT_FALSE(both);
    EXPECT_NE(both.error().find("do not go together"), std::string::npos) << both.error();
}

// A node with no broker: what it would publish, decoded.
class NodeRig : public ::testing::Test {
protected:
    NodeRig() { makeNode(std::nullopt); }

    void makeNode(std::optional<std::string> primaryHost) {
        out_.clear();
        Node::Hooks hooks;
        hooks.push = [this](OutMessage message) { out_.push_back(std::move(message)); };
        hooks.pump = [] {};
        hooks.purge = [this] { out_.clear(); };
        hooks.submit = [](const CommandRequest&) {};
        hooks.leave = [] {};
        node_ = std::make_unique<Node>(Settings{"plant", "line1", std::move(primaryHost)},
                                       std::move(hooks));
        node_->setDevices({DeviceSettings{"press-7", 2, 2, true}});
    }

    pb::Payload decoded(const OutMessage& message) {
        pb::Payload payload;
        EXPECT_TRUE(payload.ParseFromString(message.payload)) << message.topic;
        return payload;
    }

    static modulevalues::ModuleReading reading(std::uint32_t di) {
        modulevalues::ModuleReading r;
        r.values = {di, 0u, 0u, 0u, 0u, 0u};
        return r;
    }

    std::vector<OutMessage> out_;
    std::unique_ptr<Node> node_;
};

TEST_F(NodeRig, SeqRunsOverEveryMessageAndWrapsAfter255) {
    (void)node_->nextWill();
    node_->connected();
    const auto at = std::chrono::system_clock::now();
    for (int poll = 0; poll < 300; ++poll)
        node_->polled(0, reading(static_cast<std::uint32_t>(poll % 2)),
                      at + std::chrono::milliseconds(poll));
    ASSERT_EQ(out_.size(), 301u); // NBIRTH, DBIRTH, then a DDATA per change
    EXPECT_EQ(out_[0].topic, "spBv1.0/plant/NBIRTH/line1");
    EXPECT_EQ(out_[1].topic, "spBv1.0/plant/DBIRTH/line1/press-7");
    for (std::size_t i = 0; i < out_.size(); ++i)
        EXPECT_EQ(decoded(out_[i]).seq(), i % 256) << out_[i].topic;

    // A rebirth starts again at 0.
    pb::Payload ask;
    auto* metric = ask.add_metrics();
    metric->set_name(kRebirth);
    metric->set_boolean_value(true);
    out_.clear();
    node_->message({"spBv1.0/plant/NCMD/line1", ask.SerializeAsString(), {}, {}, false, {}});
    ASSERT_EQ(out_.size(), 2u);
    EXPECT_EQ(decoded(out_[0]).seq(), 0u);
    EXPECT_EQ(decoded(out_[1]).seq(), 1u);
}

TEST_F(NodeRig, EachConnectTakesTheNextBdSeqAndItsBirthCarriesIt) {
    for (std::uint64_t connect = 0; connect < 258; ++connect) {
        pb::Payload will;
        ASSERT_TRUE(will.ParseFromString(node_->nextWill()));
        ASSERT_EQ(will.metrics_size(), 1);
        EXPECT_EQ(will.metrics(0).name(), kBdSeq);
        EXPECT_FALSE(will.has_seq());
        EXPECT_EQ(will.metrics(0).long_value(), connect % 256);
        node_->connected();
        const pb::Payload birth = decoded(out_.at(0));
        EXPECT_EQ(birth.metrics(0).long_value(), connect % 256);
        pb::Payload death;
        ASSERT_TRUE(death.ParseFromString(node_->death()));
        EXPECT_EQ(death.metrics(0).long_value(), connect % 256);
        node_->disconnected();
    }
}

TEST_F(NodeRig, APulseIsPutBetweenTheTwoReadsRisingFirst) {
    (void)node_->nextWill();
    node_->connected();
    const auto first = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'000));
    node_->polled(0, reading(0), first);
    out_.clear();
    const auto second = first + std::chrono::milliseconds(100);
    node_->edge(0, {EdgeBlock::Di, 1, true, true}, second);
    node_->edge(0, {EdgeBlock::Di, 1, false, true}, second);
    node_->polled(0, reading(0), second);
    ASSERT_EQ(out_.size(), 2u);
    const pb::Payload rising = decoded(out_[0]);
    const pb::Payload falling = decoded(out_[1]);
    ASSERT_EQ(rising.metrics_size(), 1);
    ASSERT_EQ(falling.metrics_size(), 1);
    EXPECT_EQ(rising.metrics(0).alias(), deviceAlias(0, 1));
    EXPECT_TRUE(rising.metrics(0).boolean_value());
    EXPECT_FALSE(falling.metrics(0).boolean_value());
    EXPECT_EQ(rising.metrics(0).timestamp(), 1'000'050u);
    EXPECT_EQ(falling.metrics(0).timestamp(), 1'000'051u);
}

TEST_F(NodeRig, IsBornOnlyForAStateThatSaysInItsFormThatTheHostIsOnline) {
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const struct {
        std::string payload;
        bool born;
    } cases[] = {
        {R"({"online": true, "timestamp": 1700000000000})", true},
        {R"({"online": true, "timestamp": 1.5})", true},
        {R"({"online": true})", true},
        {R"({"timestamp": 5, "online": true, "note": {"a": [1, null]}})", true},
        {"ONLINE", true},
        {R"({"online": true, "deep": )" + deep + "}", true},
        {R"({"online": false, "timestamp": 5})", false},
        {"OFFLINE", false},
        {R"({"online": "true"})", false},
        {R"({"online": 1})", false},
        {R"({"online": null})", false},
        {R"({"timestamp": 5})", false},
        {R"({"online": true, "timestamp": "5"})", false},
        {R"({"online": true, "timestamp": null})", false},
        {R"({"online": true, "timestamp": [5]})", false},
        {R"([{"online": true}])", false},
        {R"("online")", false},
        {"true", false},
        {"online", false},
        {R"({"online": true)", false},
        {R"({"online": true} {})", false},
        {R"({"online": tru})", false},
        {"{\"online\": true, \"host\": \"\xff\"}", false},
        {std::string("{\"online\": true\0}", 17), false},
        {"{}", false},
        {" ", false},
    };
    for (const auto& c : cases) {
        makeNode("scada");
        (void)node_->nextWill();
        node_->connected();
        node_->message({"spBv1.0/STATE/scada", c.payload, {}, {}, false, {}});
        const bool born = !out_.empty() && out_[0].topic == "spBv1.0/plant/NBIRTH/line1";
        EXPECT_EQ(born, c.born) << c.payload.substr(0, 80);
    }
}

// A poller's answer that the write was done makes the next read publish the channel, changed or
// not; any other answer does not.
TEST_F(NodeRig, PublishesAWrittenChannelAgainOnlyForAnAnswerThatSaysOk) {
    const struct {
        const char* answer;
        bool published;
    } cases[] = {
        {R"({"ok": true, "DO": 0})", true},
        {R"({"ok": true, "reason": "written; reading DO back failed: timeout"})", true},
        {R"({"ok": false, "reason": "the write of 0x1 failed: timeout"})", false},
        {R"({"ok": false, "reason": 5})", false},
        {R"({"ok": "true"})", false},
        {R"({"ok": 1})", false},
        {R"({"reason": "written"})", false},
        {R"([true])", false},
        {R"({"ok": true)", false},
        {"", false},
    };
    const auto at = std::chrono::system_clock::now();
    for (const auto& c : cases) {
        makeNode(std::nullopt);
        (void)node_->nextWill();
        node_->connected();
        node_->polled(0, reading(0), at);
        out_.clear();
        CommandRequest request;
        request.kind = CommandKind::SetDoChannel;
        request.channel = "1";
        request.payload = "ON";
        request.topic = "spBv1.0/plant/DCMD/line1/press-7 DO/1";
        node_->answer(request, c.answer);
        node_->polled(0, reading(0), at);
        EXPECT_EQ(out_.size(), c.published ? 1u : 0u) << c.answer;
        if (c.published && out_.size() == 1) {
            const pb::Payload ddata = decoded(out_[0]);
            ASSERT_EQ(ddata.metrics_size(), 1) << c.answer;
            // DO/1 comes after DI/0, DI/1 and DO/0.
            EXPECT_EQ(ddata.metrics(0).alias(), deviceAlias(0, 3)) << c.answer;
        }
    }
}

} // namespace
} // namespace zarvell::bridge::sparkplug
