// SPDX-License-Identifier: MIT
#include "SparkplugHost.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace zarvell::bridge::test {

SparkplugHost::SparkplugHost(int port, std::string hostId)
    : port_(port), hostId_(std::move(hostId)) {
    mosq_ = mosquitto_new(nullptr, true, this);
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!hostId_.empty()) {
        const std::string will = "{\"online\": false, \"timestamp\": 0}";
        (void)mosquitto_will_set_v5(mosq_, ("spBv1.0/STATE/" + hostId_).c_str(),
                                    static_cast<int>(will.size()), will.data(), 1, true, nullptr);
    }
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto* mosq, void* self, int rc, int, const mosquitto_property*) {
            auto& host = *static_cast<SparkplugHost*>(self);
            if (rc == 0)
                (void)mosquitto_subscribe_v5(mosq, nullptr, "spBv1.0/#", 1, 0, nullptr);
            const std::lock_guard lock(host.mutex_);
            host.connected_ = rc == 0;
            host.changed_.notify_all();
        });
    mosquitto_subscribe_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
            auto& host = *static_cast<SparkplugHost*>(self);
            const std::lock_guard lock(host.mutex_);
            host.subscribed_ = true;
            host.changed_.notify_all();
        });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* self,
                                                const mosquitto_message* message,
                                                const mosquitto_property*) {
        SparkplugMessage in;
        in.topic = message->topic;
        in.qos = message->qos;
        in.retained = message->retain;
        // spBv1.0/<group>/<type>/...
        const auto first = in.topic.find('/');
        const auto second = in.topic.find('/', first + 1);
        const auto third = in.topic.find('/', second + 1);
        if (first != std::string::npos && second != std::string::npos)
            in.type = in.topic.substr(second + 1, third == std::string::npos ? std::string::npos
                                                                             : third - second - 1);
        if (in.topic.starts_with("spBv1.0/STATE/"))
            in.type = "STATE";
        else
            in.decoded = in.payload.ParseFromArray(message->payload, message->payloadlen);
        static_cast<SparkplugHost*>(self)->received(std::move(in));
    });
}

SparkplugHost::~SparkplugHost() {
    (void)mosquitto_disconnect(mosq_);
    (void)mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

bool SparkplugHost::connect() {
    if (mosquitto_connect_bind_v5(mosq_, "127.0.0.1", port_, 30, nullptr, nullptr) !=
        MOSQ_ERR_SUCCESS)
        return false;
    (void)mosquitto_loop_start(mosq_);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [this] { return connected_ && subscribed_; });
}

void SparkplugHost::received(SparkplugMessage message) {
    const std::lock_guard lock(mutex_);
    ++seen_;
    const std::string& type = message.type;
    if (type != "STATE" && type != "NCMD" && type != "DCMD") {
        if (!message.decoded)
            faults_.push_back(message.topic + ": does not decode");
        if (type == "NDEATH") {
            if (message.payload.has_seq())
                faults_.push_back(message.topic + ": an NDEATH has a seq");
            expectedSeq_.reset();
        } else if (!message.payload.has_seq()) {
            faults_.push_back(message.topic + ": no seq");
        } else {
            const std::uint64_t seq = message.payload.seq();
            if (type == "NBIRTH" && seq != 0)
                faults_.push_back(message.topic + ": NBIRTH seq " + std::to_string(seq));
            else if (type != "NBIRTH" && expectedSeq_ && seq != *expectedSeq_)
                faults_.push_back(message.topic + ": seq " + std::to_string(seq) + ", expected " +
                                  std::to_string(*expectedSeq_));
            expectedSeq_ = (seq + 1) % 256;
        }
    }
    received_.push_back(std::move(message));
    changed_.notify_all();
}

void SparkplugHost::publishState(bool online, std::uint64_t timestamp) {
    publish("spBv1.0/STATE/" + hostId_, std::string("{\"online\": ") + (online ? "true" : "false") +
                                            ", \"timestamp\": " + std::to_string(timestamp) + "}");
}

void SparkplugHost::publish(const std::string& topic, const std::string& payload) {
    const bool retain = topic.starts_with("spBv1.0/STATE/");
    (void)mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), retain ? 1 : 0, retain, nullptr);
}

void SparkplugHost::command(const std::string& topic, const SparkplugPayload& payload) {
    publish(topic, payload.SerializeAsString());
}

std::optional<SparkplugMessage>
SparkplugHost::take(const std::function<bool(const SparkplugMessage&)>& matches,
                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<SparkplugMessage> found;
    (void)changed_.wait_for(lock, timeout, [&] {
        for (auto it = received_.begin(); it != received_.end(); ++it) {
            if (matches(*it)) {
                found = std::move(*it);
                received_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<SparkplugMessage> SparkplugHost::take(const std::string& topic,
                                                    std::chrono::milliseconds timeout) {
    return take([&](const SparkplugMessage& m) { return m.topic == topic; }, timeout);
}

bool SparkplugHost::comes(const std::string& topic, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] {
        for (const SparkplugMessage& m : received_)
            if (m.topic == topic)
                return true;
        return false;
    });
}

std::vector<SparkplugMessage> SparkplugHost::pending() {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> SparkplugHost::faults() {
    const std::lock_guard lock(mutex_);
    return faults_;
}

int SparkplugHost::messagesSeen() {
    const std::lock_guard lock(mutex_);
    return seen_;
}

const SparkplugMetric* metricNamed(const SparkplugPayload& payload, const std::string& name) {
    for (const SparkplugMetric& metric : payload.metrics())
        if (metric.has_name() && metric.name() == name)
            return &metric;
    return nullptr;
}

const SparkplugMetric* metricAliased(const SparkplugPayload& payload, std::uint64_t alias) {
    for (const SparkplugMetric& metric : payload.metrics())
        if (metric.has_alias() && metric.alias() == alias)
            return &metric;
    return nullptr;
}

SparkplugMetric booleanMetric(const std::string& name, bool value) {
    SparkplugMetric metric;
    metric.set_name(name);
    metric.set_datatype(11);
    metric.set_boolean_value(value);
    return metric;
}

} // namespace zarvell::bridge::test
