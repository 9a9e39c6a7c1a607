// SPDX-License-Identifier: MIT
#include "TestClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdlib>
#include <cstring>

namespace zarvell::bridge::test {

TestClient::TestClient(ClientOptions options) : options_(std::move(options)) {
    mosq_ = mosquitto_new(options_.id.c_str(), !options_.persistent, this);
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (options_.username)
        (void)mosquitto_username_pw_set(mosq_, options_.username->c_str(),
                                        options_.password ? options_.password->c_str() : nullptr);
    if (options_.caFile)
        (void)mosquitto_tls_set(mosq_, options_.caFile->c_str(), nullptr, nullptr, nullptr,
                                nullptr);
    (void)mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
            auto& client = *static_cast<TestClient*>(self);
            const std::lock_guard lock(client.mutex_);
            client.connected_ = rc == 0;
            client.changed_.notify_all();
        });
    mosquitto_subscribe_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
            auto& client = *static_cast<TestClient*>(self);
            const std::lock_guard lock(client.mutex_);
            ++client.subscribed_;
            client.changed_.notify_all();
        });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* self,
                                                const mosquitto_message* message,
                                                const mosquitto_property* props) {
        auto& client = *static_cast<TestClient*>(self);
        Received in;
        in.topic = message->topic;
        if (message->payloadlen > 0)
            in.payload.assign(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(message->payloadlen));
        in.retained = message->retain;
        void* data = nullptr;
        std::uint16_t length = 0;
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                           false)) {
            in.correlation = std::string(static_cast<const char*>(data), length);
            std::free(data);
        }
        const std::lock_guard lock(client.mutex_);
        client.received_.push_back(std::move(in));
        client.changed_.notify_all();
    });
}

TestClient::~TestClient() {
    (void)mosquitto_disconnect(mosq_);
    (void)mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
}

bool TestClient::connect(std::chrono::milliseconds timeout) {
    mosquitto_property* properties = nullptr;
    if (options_.persistent)
        (void)mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 600);
    const int rc =
        mosquitto_connect_bind_v5(mosq_, "127.0.0.1", options_.port, 30, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    (void)mosquitto_loop_start(mosq_);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return connected_; });
}

bool TestClient::subscribe(const std::string& filter, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const int before = subscribed_;
    lock.unlock();
    if (mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    lock.lock();
    return changed_.wait_for(lock, timeout, [&] { return subscribed_ > before; });
}

namespace {

// A QoS 1 publish with the MQTT 5 request-response properties given.
void publishWithProperties(mosquitto* mosq, const std::string& topic, const std::string& payload,
                           const std::optional<std::string>& responseTopic,
                           const std::optional<std::string>& correlation, bool retain) {
    mosquitto_property* properties = nullptr;
    if (responseTopic)
        (void)mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                            responseTopic->c_str());
    if (correlation)
        (void)mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                            correlation->data(),
                                            static_cast<std::uint16_t>(correlation->size()));
    (void)mosquitto_publish_v5(mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), 1, retain, properties);
    mosquitto_property_free_all(&properties);
}

} // namespace

void TestClient::publish(const std::string& topic, const std::string& payload,
                         const std::optional<std::string>& responseTopic,
                         const std::optional<std::string>& correlation) {
    publishWithProperties(mosq_, topic, payload, responseTopic, correlation, false);
}

void TestClient::publishExpiring(const std::string& topic, const std::string& payload,
                                 std::uint32_t expirySeconds) {
    mosquitto_property* properties = nullptr;
    (void)mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                       expirySeconds);
    (void)mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), 1, false, properties);
    mosquitto_property_free_all(&properties);
}

void TestClient::publishRetained(const std::string& topic, const std::string& payload,
                                 const std::optional<std::string>& responseTopic,
                                 const std::optional<std::string>& correlation) {
    publishWithProperties(mosq_, topic, payload, responseTopic, correlation, true);
}

std::optional<Received> TestClient::take(const std::function<bool(const Received&)>& matches,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Received> found;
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

std::optional<Received> TestClient::take(const std::string& topic,
                                         std::chrono::milliseconds timeout) {
    return take([&](const Received& r) { return r.topic == topic; }, timeout);
}

std::vector<Received> TestClient::pending(const std::string& topic) {
    const std::lock_guard lock(mutex_);
    std::vector<Received> matching;
    for (const Received& r : received_)
        if (r.topic == topic)
            matching.push_back(r);
    return matching;
}

} // namespace zarvell::bridge::test
