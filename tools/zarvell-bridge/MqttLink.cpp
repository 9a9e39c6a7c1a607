// SPDX-License-Identifier: MIT
#include "MqttLink.h"

#include "Log.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarvellbridge {

namespace {

// Messages handed to the client and not yet acknowledged; the rest wait in the bounded queue.
constexpr int kWindow = 256;
// How long mosquitto_loop waits for the socket before the thread looks at its flags again.
constexpr int kLoopTimeoutMs = 100;
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

} // namespace

MqttLink::MqttLink(const MqttSettings& settings, std::string availabilityTopic,
                   std::vector<std::string> subscriptions, DeliveryQueue& queue,
                   LinkHandlers handlers)
    : settings_(settings), availabilityTopic_(std::move(availabilityTopic)),
      subscriptions_(std::move(subscriptions)), queue_(queue), handlers_(std::move(handlers)),
      backoff_(settings.reconnectMin) {}

MqttLink::~MqttLink() {
    if (thread_.joinable() && !stop(std::chrono::milliseconds(0)))
        return; // the thread still uses the client
    if (mosq_)
        mosquitto_destroy(mosq_);
    mosquitto_property_free_all(&connectProperties_);
}

bool MqttLink::start() {
    // A persistent session: the broker keeps the subscriptions and unacknowledged messages.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), false, this);
    if (!mosq_) {
        logLine(std::string("cannot set up the MQTT client: ") + errnoText(errno));
        return false;
    }
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    (void)mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_v5_callback_set(mosq_, onConnect);
    mosquitto_disconnect_v5_callback_set(mosq_, onDisconnect);
    mosquitto_publish_v5_callback_set(mosq_, onPublish);
    mosquitto_message_v5_callback_set(mosq_, onMessage);
    mosquitto_log_callback_set(mosq_, onLog);
    if (settings_.username || settings_.password) {
        const int rc = mosquitto_username_pw_set(
            mosq_, settings_.username ? settings_.username->c_str() : nullptr,
            settings_.password ? settings_.password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            logLine(std::string("cannot use the user name: ") + mosquitto_strerror(rc));
            return false;
        }
    }
    if (settings_.broker.tls) {
        const char* caFile = settings_.caFile ? settings_.caFile->c_str() : nullptr;
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        const int rc = mosquitto_tls_set(
            mosq_, caFile, caPath, settings_.certFile ? settings_.certFile->c_str() : nullptr,
            settings_.keyFile ? settings_.keyFile->c_str() : nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            logLine("cannot set up TLS with " +
                    settings_.caFile.value_or(std::string("/etc/ssl/certs")) + ": " +
                    (rc == MOSQ_ERR_ERRNO ? errnoText(errno) : mosquitto_strerror(rc)));
            return false;
        }
    }
    const int willRc =
        mosquitto_will_set_v5(mosq_, availabilityTopic_.c_str(),
                              static_cast<int>(std::strlen(kOffline)), kOffline, 1, true, nullptr);
    if (willRc != MOSQ_ERR_SUCCESS) {
        logLine(std::string("cannot set the last will: ") + mosquitto_strerror(willRc));
        return false;
    }
    (void)mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                       static_cast<std::uint32_t>(settings_.sessionExpiryS));
    thread_ = std::thread([this] { run(); });
    return true;
}

bool MqttLink::stop(std::chrono::milliseconds flushFor) {
    std::unique_lock lock(mutex_);
    flushFor_ = flushFor;
    stopping_ = true;
    wake_.notify_all();
    if (!thread_.joinable())
        return true;
    // The flush, the offline message's acknowledgement and the disconnect, with room to spare. A
    // blocking connect to a host that drops every packet would hold the thread for minutes.
    const auto ends = flushFor + std::chrono::seconds(5);
    if (!wake_.wait_for(lock, ends, [this] { return finished_; })) {
        thread_.detach();
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

void MqttLink::pump() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (!connected_ || inFlight_ >= kWindow)
                return;
            ++inFlight_;
        }
        std::optional<OutMessage> message = queue_.pop();
        if (!message) {
            const std::lock_guard lock(mutex_);
            --inFlight_;
            return;
        }
        mosquitto_property* properties = nullptr;
        if (message->correlation)
            (void)mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                                message->correlation->data(),
                                                static_cast<std::uint16_t>(std::min<std::size_t>(
                                                    message->correlation->size(), 65535)));
        const int rc = mosquitto_publish_v5(
            mosq_, nullptr, message->topic.c_str(), static_cast<int>(message->payload.size()),
            message->payload.data(), 1, message->retain, properties);
        mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS) {
            {
                const std::lock_guard lock(mutex_);
                --inFlight_;
            }
            // A topic the broker cannot take is no use to hold on to; anything else waits.
            if (rc != MOSQ_ERR_INVAL && rc != MOSQ_ERR_PAYLOAD_SIZE &&
                rc != MOSQ_ERR_MALFORMED_UTF8)
                queue_.putBack(std::move(*message));
            return;
        }
    }
}

void MqttLink::fail(const std::string& reason) {
    if (reason == lastReason_)
        return;
    lastReason_ = reason;
    logLine(reason);
}

std::string MqttLink::reasonFor(int rc, int error) {
    const std::string where = settings_.broker.endpoint();
    if (!refusal_.empty())
        return std::exchange(refusal_, {});
    if (!tlsError_.empty()) {
        const std::string text = std::exchange(tlsError_, {});
        if (text.find("certificate verify failed") != std::string::npos)
            return "certificate verify failed for " + where + " (" + text + ")";
        return "TLS with " + where + " failed: " + text;
    }
    if (rc == MOSQ_ERR_ERRNO && error != 0)
        return "cannot reach " + where + ": " + errnoText(error);
    if (rc == MOSQ_ERR_ERRNO)
        return "cannot reach " + where;
    if (rc == MOSQ_ERR_EAI)
        return "cannot resolve " + settings_.broker.host;
    if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
        return "connection to " + where + " lost";
    return "connection to " + where + " failed: " + mosquitto_strerror(rc);
}

void MqttLink::waitBeforeRetry() {
    std::unique_lock lock(mutex_);
    (void)wake_.wait_for(lock, backoff_, [this] { return stopping(); });
    backoff_ = std::min(backoff_ * 2, settings_.reconnectMax);
}

void MqttLink::run() {
    while (!stopping()) {
        tlsError_.clear();
        refusal_.clear();
        const int rc =
            mosquitto_connect_bind_v5(mosq_, settings_.broker.host.c_str(), settings_.broker.port,
                                      settings_.keepaliveS, nullptr, connectProperties_);
        const int error = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            serve();
            if (stopping())
                break;
        } else {
            fail(reasonFor(rc, error));
        }
        waitBeforeRetry();
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    wake_.notify_all();
}

void MqttLink::serve() {
    for (;;) {
        const int rc = mosquitto_loop(mosq_, kLoopTimeoutMs, 1);
        const int error = errno;
        if (rc != MOSQ_ERR_SUCCESS) {
            {
                const std::lock_guard lock(mutex_);
                connected_ = false;
            }
            if (!stopping())
                fail(reasonFor(rc, error));
            return;
        }
        if (stopping()) {
            flushAndLeave();
            return;
        }
    }
}

void MqttLink::flushAndLeave() {
    bool connected = false;
    {
        const std::lock_guard lock(mutex_);
        connected = connected_;
    }
    if (!connected) {
        (void)mosquitto_disconnect(mosq_);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + flushFor_;
    const auto pending = [this] {
        const std::lock_guard lock(mutex_);
        return inFlight_ > 0 || queue_.size() > 0;
    };
    while (pending() && std::chrono::steady_clock::now() < deadline) {
        pump();
        if (mosquitto_loop(mosq_, 20, 1) != MOSQ_ERR_SUCCESS)
            return;
    }
    offlineAcked_ = false;
    if (mosquitto_publish_v5(mosq_, &offlineMid_, availabilityTopic_.c_str(),
                             static_cast<int>(std::strlen(kOffline)), kOffline, 1, true,
                             nullptr) == MOSQ_ERR_SUCCESS) {
        const auto ackBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!offlineAcked_ && std::chrono::steady_clock::now() < ackBy)
            if (mosquitto_loop(mosq_, 20, 1) != MOSQ_ERR_SUCCESS)
                return;
    }
    // A normal disconnect: the broker drops the will, as the offline above says it all.
    (void)mosquitto_disconnect_v5(mosq_, 0, nullptr);
    const auto goneBy = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < goneBy)
        if (mosquitto_loop(mosq_, 20, 1) != MOSQ_ERR_SUCCESS)
            break;
}

void MqttLink::onConnect(mosquitto* mosq, void* self, int rc, int /*flags*/,
                         const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    const std::string where = link.settings_.broker.endpoint();
    if (rc != 0) {
        if (rc == MQTT_RC_NOT_AUTHORIZED || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD)
            link.refusal_ = "not authorised by " + where + " (" + mosquitto_reason_string(rc) + ")";
        else
            link.refusal_ = "refused by " + where + ": " + mosquitto_reason_string(rc);
        return;
    }
    link.backoff_ = link.settings_.reconnectMin;
    if (!link.lastReason_.empty() || !link.everConnected_) {
        logLine("connected to " + where);
        link.lastReason_.clear();
        link.everConnected_ = true;
    }
    for (const std::string& filter : link.subscriptions_)
        (void)mosquitto_subscribe_v5(mosq, nullptr, filter.c_str(), 1, 0, nullptr);
    (void)mosquitto_publish_v5(mosq, nullptr, link.availabilityTopic_.c_str(),
                               static_cast<int>(std::strlen(kOnline)), kOnline, 1, true, nullptr);
    {
        const std::lock_guard lock(link.mutex_);
        link.connected_ = true;
    }
    if (const auto dropped = link.queue_.takeNewlyDropped())
        logLine(std::to_string(dropped) +
                " events dropped while the broker was away (the queue was full)");
    if (link.handlers_.connected)
        link.handlers_.connected();
    link.pump();
}

void MqttLink::onDisconnect(mosquitto* /*mosq*/, void* self, int /*rc*/,
                            const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    const std::lock_guard lock(link.mutex_);
    link.connected_ = false;
}

void MqttLink::onPublish(mosquitto* /*mosq*/, void* self, int mid, int /*reason*/,
                         const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    if (mid == link.offlineMid_ && link.stopping()) {
        link.offlineAcked_ = true;
        return;
    }
    {
        const std::lock_guard lock(link.mutex_);
        link.inFlight_ = std::max(0, link.inFlight_ - 1);
    }
    link.pump();
}

void MqttLink::onMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message,
                         const mosquitto_property* props) {
    auto& link = *static_cast<MqttLink*>(self);
    if (link.stopping() || !link.handlers_.message)
        return;
    IncomingMessage in;
    in.topic = message->topic;
    if (message->payload && message->payloadlen > 0)
        in.payload.assign(static_cast<const char*>(message->payload),
                          static_cast<std::size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false)) {
        in.responseTopic = responseTopic;
        std::free(responseTopic);
    }
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length,
                                       false)) {
        in.correlation = std::string(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    link.handlers_.message(std::move(in));
}

void MqttLink::onLog(mosquitto* /*mosq*/, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto& link = *static_cast<MqttLink*>(self);
    std::string_view line(text);
    constexpr std::string_view kOpenSsl = "OpenSSL Error[";
    if (!line.starts_with(kOpenSsl))
        return;
    const auto colon = line.find("]: ");
    // The first error of a handshake is the one that says why.
    if (link.tlsError_.empty() && colon != std::string_view::npos)
        link.tlsError_ = std::string(line.substr(colon + 3));
}

} // namespace zarvellbridge
