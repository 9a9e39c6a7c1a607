// SPDX-License-Identifier: MIT
// A Sparkplug B host for the tests, on its own MQTT client: it decodes every message of the
// namespace with the bridge's schema, keeps each with its QoS and retain flag, checks the node's
// seq as a host does (0 at an NBIRTH, one more at each message after it, 255 then 0) and sends
// NCMD, DCMD and its STATE.
#ifndef ZARVELL_BRIDGE_TESTS_SPARKPLUG_HOST_H
#define ZARVELL_BRIDGE_TESTS_SPARKPLUG_HOST_H

#include "sparkplug/sparkplug_b.pb.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace zarvell::bridge::test {

using SparkplugPayload = zarvell::bridge::sparkplug::pb::Payload;
using SparkplugMetric = zarvell::bridge::sparkplug::pb::Payload::Metric;

struct SparkplugMessage {
    std::string topic;
    std::string type; // NBIRTH, DDATA, ...: the topic's third level
    SparkplugPayload payload;
    bool decoded = false;
    int qos = 0;
    bool retained = false;
};

class SparkplugHost {
public:
    // hostId: the STATE it publishes (and the will it leaves) as a primary host; empty: none.
    SparkplugHost(int port, std::string hostId = {});
    ~SparkplugHost();
    SparkplugHost(const SparkplugHost&) = delete;
    SparkplugHost& operator=(const SparkplugHost&) = delete;

    bool connect();
    // Retained, QoS 1: {"online": ..., "timestamp": ...}.
    void publishState(bool online, std::uint64_t timestamp);
    void publish(const std::string& topic, const std::string& payload);
    void command(const std::string& topic, const SparkplugPayload& payload);

    // The first message not yet taken that matches, taken.
    std::optional<SparkplugMessage>
    take(const std::function<bool(const SparkplugMessage&)>& matches,
         std::chrono::milliseconds timeout);
    std::optional<SparkplugMessage> take(const std::string& topic,
                                         std::chrono::milliseconds timeout);
    // Whether a message on topic came (and is still there) within the time.
    bool comes(const std::string& topic, std::chrono::milliseconds within);
    std::vector<SparkplugMessage> pending();

    // What broke the rules so far: a payload that did not decode, a seq out of turn.
    std::vector<std::string> faults();
    int messagesSeen();

private:
    void received(SparkplugMessage message);

    mosquitto* mosq_ = nullptr;
    int port_;
    std::string hostId_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SparkplugMessage> received_;
    std::vector<std::string> faults_;
    std::optional<std::uint64_t> expectedSeq_;
    int seen_ = 0;
    bool connected_ = false;
    bool subscribed_ = false;
};

// A metric of a payload by name, or nullptr.
const SparkplugMetric* metricNamed(const SparkplugPayload& payload, const std::string& name);
// A metric by alias, or nullptr.
const SparkplugMetric* metricAliased(const SparkplugPayload& payload, std::uint64_t alias);
SparkplugMetric booleanMetric(const std::string& name, bool value);

} // namespace zarvell::bridge::test

#endif
