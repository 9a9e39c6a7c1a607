// SPDX-License-Identifier: MIT
#include "MqttLink.h"

#include "Payloads.h"

#include <posixio/ErrnoText.h>
#include <service/Log.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarvell::bridge {

namespace {

// Messages handed to the client and not yet acknowledged; the rest wait in the bounded queue.
constexpr int kWindow = 256;
// How long mosquitto_loop waits for the socket before the thread looks at its flags again.
constexpr int kLoopTimeoutMs = 100;
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

std::string reasonText(int reason) {
    char code[8];
    (void)std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(reason));
    return std::string(mosquitto_reason_string(reason)) + " (" + code + ")";
}

} // namespace

std::string linkErrorText(int rc, int error, const std::string& where, int keepaliveS,
                          bool connected) {
    const std::string keepalive = std::to_string(keepaliveS) + " s";
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return error != 0 ? "cannot reach " + where + ": " + posixio::errnoText(error)
                          : "cannot reach " + where;
    case MOSQ_ERR_EAI:
        return "cannot resolve the broker's host of " + where;
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        return "connection to " + where + " lost";
    case MOSQ_ERR_KEEPALIVE:
        // libmosquitto's own words for it are "Unknown error.".
        return connected
                   ? "connection to " + where + " dropped: the broker did not answer a ping " +
                         "within the keepalive (" + keepalive + ")"
                   : "no answer from " + where + " within the keepalive (" + keepalive +
                         "): connecting again";
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
        return "connection to " + where + " dropped: the broker sent what is not MQTT";
    case MOSQ_ERR_OVERSIZE_PACKET:
        return "connection to " + where + " dropped: a packet larger than the broker takes";
    case MOSQ_ERR_TLS:
        return "TLS with " + where + " failed";
    case MOSQ_ERR_NOMEM:
        return "connection to " + where + " dropped: out of memory";
    default:
        break;
    }
    const std::string text = mosquitto_strerror(rc);
    if (text.starts_with("Unknown error"))
        return "connection to " + where + " failed (libmosquitto error " + std::to_string(rc) + ")";
    return "connection to " + where + " failed: " + text;
}

MqttLink::MqttLink(const MqttSettings& settings, std::string availabilityTopic,
                   std::vector<std::string> subscriptions, DeliveryQueue& queue,
                   LinkHandlers handlers, Presence presence)
    : settings_(settings), availabilityTopic_(std::move(availabilityTopic)),
      subscriptions_(std::move(subscriptions)), queue_(queue), handlers_(std::move(handlers)),
      presence_(std::move(presence)), backoff_(settings.reconnectMin, settings.reconnectMax) {}

MqttLink::~MqttLink() {
    if (thread_.joinable() && !stop(std::chrono::milliseconds(0)))
        return; // the thread still uses the client
    if (mosq_)
        mosquitto_destroy(mosq_);
    mosquitto_property_free_all(&connectProperties_);
}

bool MqttLink::start() {
    // A persistent session: the broker keeps the subscriptions and unacknowledged messages.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), presence_.cleanStart, this);
    if (!mosq_) {
        service::log(service::Severity::Info,
                     std::string("cannot set up the MQTT client: ") + posixio::errnoText(errno));
        return false;
    }
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A command and its answer are a few small packets each way: Nagle's algorithm would hold
    // each behind the peer's delayed acknowledgement (some 40 ms) for nothing.
    (void)mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    (void)mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_v5_callback_set(mosq_, onConnect);
    mosquitto_disconnect_v5_callback_set(mosq_, onDisconnect);
    mosquitto_publish_v5_callback_set(mosq_, onPublish);
    mosquitto_subscribe_v5_callback_set(mosq_, onSubscribe);
    mosquitto_message_v5_callback_set(mosq_, onMessage);
    mosquitto_log_callback_set(mosq_, onLog);
    if (settings_.username || settings_.password) {
        const int rc = mosquitto_username_pw_set(
            mosq_, settings_.username ? settings_.username->c_str() : nullptr,
            settings_.password ? settings_.password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            service::log(service::Severity::Info,
                         std::string("cannot use the user name: ") + mosquitto_strerror(rc));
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
            service::log(
                service::Severity::Info,
                "cannot set up TLS with " +
                    settings_.caFile.value_or(std::string("/etc/ssl/certs")) + ": " +
                    (rc == MOSQ_ERR_ERRNO ? posixio::errnoText(errno) : mosquitto_strerror(rc)));
            return false;
        }
    }
    const int willRc =
        mosquitto_will_set_v5(mosq_, availabilityTopic_.c_str(),
                              static_cast<int>(std::strlen(kOffline)), kOffline, 1, true, nullptr);
    if (willRc != MOSQ_ERR_SUCCESS) {
        service::log(service::Severity::Info,
                     std::string("cannot set the last will: ") + mosquitto_strerror(willRc));
        return false;
    }
    (void)mosquitto_property_add_int32(
        &connectProperties_, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
        presence_.cleanStart ? 0u : static_cast<std::uint32_t>(settings_.sessionExpiryS));
    (void)mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                       kMaxIncomingPacket);
    // libmosquitto has no connect that both takes CONNECT properties and does not block, but it
    // keeps the properties given to mosquitto_connect_bind_v5 for every later connect. Given a
    // keepalive it refuses at once, that call only keeps them; the connects made from here on do
    // not block (a broker that drops every packet would hold this thread for minutes).
    if (mosquitto_connect_bind_v5(mosq_, settings_.broker.host.c_str(), settings_.broker.port, 1,
                                  nullptr, connectProperties_) != MOSQ_ERR_INVAL) {
        service::log(service::Severity::Info, "cannot set up the MQTT client's connect properties");
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void MqttLink::leave() {
    leaving_ = true;
}

bool MqttLink::stop(std::chrono::milliseconds flushFor) {
    std::unique_lock lock(mutex_);
    flushFor_ = flushFor;
    stopping_ = true;
    wake_.notify_all();
    if (!thread_.joinable())
        return true;
    // The flush, the offline message's acknowledgement and the disconnect, with room to spare.
    // Only a name lookup of the broker's host, which libmosquitto makes blocking, can take longer.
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
    queue_.drain(
        [this] {
            const std::lock_guard lock(mutex_);
            return connected_ && inFlight_ < kWindow;
        },
        [this](OutMessage& message) { return hand(message); });
}

int MqttLink::publishTracked(const std::string& topic, const std::string& payload, int qos,
                             bool retain, const mosquitto_property* properties, bool counted,
                             int* rc) {
    int mid = 0;
    const std::lock_guard lock(sentMutex_);
    *rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), qos, retain, properties);
    if (*rc == MOSQ_ERR_SUCCESS) {
        sent_[mid] = Sent{topic, counted};
        if (counted) {
            const std::lock_guard countLock(mutex_);
            ++inFlight_;
        }
    }
    return mid;
}

Handed MqttLink::hand(OutMessage& message) {
    mosquitto_property* properties = nullptr;
    if (message.correlation)
        (void)mosquitto_property_add_binary(
            &properties, MQTT_PROP_CORRELATION_DATA, message.correlation->data(),
            static_cast<std::uint16_t>(std::min<std::size_t>(message.correlation->size(), 65535)));
    int rc = MOSQ_ERR_SUCCESS;
    (void)publishTracked(message.topic, message.payload, presence_.qos, message.retain, properties,
                         true, &rc);
    mosquitto_property_free_all(&properties);
    if (rc == MOSQ_ERR_SUCCESS)
        return Handed::Taken;
    // A topic or a size the broker cannot take is no use to hold on to; anything else waits.
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8 ||
        rc == MOSQ_ERR_OVERSIZE_PACKET) {
        if (refusals_.allow("client/" + message.topic))
            service::log(service::Severity::Info, "cannot publish to " +
                                                      shownText(message.topic, 200) + ": " +
                                                      mosquitto_strerror(rc));
        return Handed::Dropped;
    }
    return Handed::Later;
}

void MqttLink::refused(const std::string& what, const std::string& topic, int reason) {
    if (!refusals_.allow(what + "/" + topic))
        return;
    const std::string shown = shownText(topic, 200);
    if (what == "subscribe")
        service::log(
            service::Severity::Info,
            "the broker refused the subscription to " + shown + ": " + reasonText(reason) +
                "; its commands do not reach the bridge (said again at most once an hour)");
    else
        service::log(service::Severity::Info, "the broker refused a publish to " + shown + ": " +
                                                  reasonText(reason) +
                                                  " (said again at most once an hour)");
}

void MqttLink::fail(const std::string& reason) {
    if (reason == lastReason_)
        return;
    lastReason_ = reason;
    service::log(service::Severity::Info, reason);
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
    if (!brokerEnded_.empty())
        return "the broker at " + where +
               " ended the connection: " + std::exchange(brokerEnded_, {});
    return linkErrorText(rc, error, where, settings_.keepaliveS, accepted_);
}

void MqttLink::waitBeforeRetry() {
    std::unique_lock lock(mutex_);
    (void)wake_.wait_for(lock, backoff_.take(), [this] { return stopping(); });
}

bool MqttLink::connectAsync() {
    tlsError_.clear();
    refusal_.clear();
    brokerEnded_.clear();
    accepted_ = false;
    if (presence_.will) {
        // A will of its own at each connect (a Sparkplug NDEATH names its connection).
        const std::string will = presence_.will();
        const int willRc =
            mosquitto_will_set_v5(mosq_, availabilityTopic_.c_str(), static_cast<int>(will.size()),
                                  will.data(), 1, presence_.retained, nullptr);
        if (willRc != MOSQ_ERR_SUCCESS) {
            fail(std::string("cannot set the last will: ") + mosquitto_strerror(willRc));
            return false;
        }
    }
    const int rc = mosquitto_connect_bind_async(
        mosq_, settings_.broker.host.c_str(), settings_.broker.port, settings_.keepaliveS, nullptr);
    const int error = errno;
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    fail(reasonFor(rc, error));
    return false;
}

void MqttLink::run() {
    while (!stopping()) {
        if (connectAsync()) {
            serve();
            if (stopping())
                break;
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
            if (handlers_.disconnected)
                handlers_.disconnected();
            return;
        }
        if (stopping()) {
            flushAndLeave();
            return;
        }
        if (leaving_.exchange(false)) {
            {
                const std::lock_guard lock(mutex_);
                connected_ = false;
            }
            sayFarewellAndDisconnect();
            if (handlers_.disconnected)
                handlers_.disconnected();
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
    sayFarewellAndDisconnect();
}

std::string MqttLink::farewell() const {
    return presence_.farewell ? presence_.farewell() : std::string(kOffline);
}

void MqttLink::sayFarewellAndDisconnect() {
    offlineAcked_ = false;
    int rc = MOSQ_ERR_SUCCESS;
    offlineMid_ =
        publishTracked(availabilityTopic_, farewell(), 1, presence_.retained, nullptr, false, &rc);
    if (rc == MOSQ_ERR_SUCCESS) {
        const auto ackBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!offlineAcked_ && std::chrono::steady_clock::now() < ackBy)
            if (mosquitto_loop(mosq_, 20, 1) != MOSQ_ERR_SUCCESS)
                return;
    }
    // A normal disconnect: the broker drops the will, as the farewell above says it all.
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
    link.accepted_ = true;
    link.backoff_.reset();
    if (!link.lastReason_.empty() || !link.everConnected_) {
        service::log(service::Severity::Info, "connected to " + where);
        link.lastReason_.clear();
        link.everConnected_ = true;
    }
    // Retain as published: a retained command is known as one, so that it is not carried out.
    link.subscribing_.clear();
    for (const std::string& filter : link.subscriptions_) {
        int mid = 0;
        if (mosquitto_subscribe_v5(mosq, &mid, filter.c_str(), 1, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED,
                                   nullptr) == MOSQ_ERR_SUCCESS)
            link.subscribing_[mid] = filter;
    }
    if (link.presence_.announce) {
        int publishRc = MOSQ_ERR_SUCCESS;
        (void)link.publishTracked(link.availabilityTopic_, kOnline, 1, true, nullptr, false,
                                  &publishRc);
    }
    {
        const std::lock_guard lock(link.mutex_);
        link.connected_ = true;
    }
    if (const auto dropped = link.queue_.takeNewlyDropped())
        service::log(service::Severity::Info,
                     std::to_string(dropped) +
                         " events dropped while the broker was away (the queue was full)");
    if (link.handlers_.connected)
        link.handlers_.connected();
    link.pump();
}

void MqttLink::onDisconnect(mosquitto* /*mosq*/, void* self, int rc,
                            const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    // A DISCONNECT from the broker gives its MQTT reason code (errors from 0x80 up); the
    // client's own failures are libmosquitto's small codes.
    if (rc >= 0x80)
        link.brokerEnded_ = reasonText(rc);
    const std::lock_guard lock(link.mutex_);
    link.connected_ = false;
}

void MqttLink::onPublish(mosquitto* /*mosq*/, void* self, int mid, int reason,
                         const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    Sent sent;
    {
        const std::lock_guard lock(link.sentMutex_);
        if (const auto found = link.sent_.find(mid); found != link.sent_.end()) {
            sent = std::move(found->second);
            link.sent_.erase(found);
        }
    }
    // 0x10 (no one subscribed) is a success; from 0x80 on the broker did not take the message.
    if (reason >= 0x80)
        link.refused("publish", sent.topic, reason);
    if (mid == link.offlineMid_ && !sent.counted) {
        link.offlineAcked_ = true;
        return;
    }
    if (sent.counted) {
        const std::lock_guard lock(link.mutex_);
        link.inFlight_ = std::max(0, link.inFlight_ - 1);
    }
    link.pump();
}

void MqttLink::onSubscribe(mosquitto* /*mosq*/, void* self, int mid, int count, const int* granted,
                           const mosquitto_property* /*props*/) {
    auto& link = *static_cast<MqttLink*>(self);
    const auto found = link.subscribing_.find(mid);
    if (found == link.subscribing_.end())
        return;
    const std::string filter = found->second;
    link.subscribing_.erase(found);
    if (count >= 1 && granted && granted[0] >= 0x80)
        link.refused("subscribe", filter, granted[0]);
}

void MqttLink::onMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message,
                         const mosquitto_property* props) {
    auto& link = *static_cast<MqttLink*>(self);
    // Taken while stopping too: the broker counts a QoS 1 command as delivered, so it is answered
    // (the stopped pollers say it was not carried out) within the flush.
    if (!link.handlers_.message)
        return;
    IncomingMessage in;
    in.topic = message->topic;
    in.retained = message->retain;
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
    std::uint32_t expiry = 0;
    if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false))
        in.expiresInS = expiry;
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

} // namespace zarvell::bridge
