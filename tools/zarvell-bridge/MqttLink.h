// SPDX-License-Identifier: MIT
// The bridge's one connection to the broker, over libmosquitto: MQTT 5, QoS 1, a persistent
// session, its availability as the last will. A thread of its own connects, keeps the connection
// and connects again with a back-off; it hands the delivery queue to the client only while
// connected, a window at a time, so what waits beyond that window stays in the bounded queue.
#ifndef ZARVELL_BRIDGE_MQTT_LINK_H
#define ZARVELL_BRIDGE_MQTT_LINK_H

#include "BridgeConfig.h"
#include "DeliveryQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace zarvellbridge {

struct IncomingMessage {
    std::string topic;
    std::string payload;
    std::optional<std::string> responseTopic;
    std::optional<std::string> correlation;
};

struct LinkHandlers {
    // On the link's thread after every connect, once the bridge's availability is out: the place
    // to queue what must be published again.
    std::function<void()> connected;
    // On the link's thread, for each message on a subscribed topic.
    std::function<void(IncomingMessage)> message;
};

class MqttLink {
public:
    MqttLink(const MqttSettings& settings, std::string availabilityTopic,
             std::vector<std::string> subscriptions, DeliveryQueue& queue, LinkHandlers handlers);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // false with the reason logged when the client cannot be set up (a TLS file that is missing).
    bool start();
    // Hands waiting messages to the client while connected; any thread, after queueing.
    void pump();
    // Delivers what it can within flushFor, publishes the bridge offline, disconnects. false when
    // the link's thread did not end soon after (stuck connecting to a host that never answers):
    // it is then left to the end of the process.
    bool stop(std::chrono::milliseconds flushFor);

private:
    void run();
    void serve();
    bool stopping() const { return stopping_.load(); }
    void fail(const std::string& reason);
    std::string reasonFor(int rc, int error);
    void waitBeforeRetry();
    void flushAndLeave();

    static void onConnect(mosquitto* mosq, void* self, int rc, int flags,
                          const mqtt5__property* props);
    static void onDisconnect(mosquitto* mosq, void* self, int rc, const mqtt5__property* props);
    static void onPublish(mosquitto* mosq, void* self, int mid, int reason,
                          const mqtt5__property* props);
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* message,
                          const mqtt5__property* props);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    MqttSettings settings_;
    std::string availabilityTopic_;
    std::vector<std::string> subscriptions_;
    DeliveryQueue& queue_;
    LinkHandlers handlers_;
    mosquitto* mosq_ = nullptr;
    mqtt5__property* connectProperties_ = nullptr;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool connected_ = false;
    int inFlight_ = 0;
    std::atomic<bool> stopping_{false};
    bool finished_ = false; // the thread has left run()
    std::chrono::milliseconds flushFor_{0};

    // Touched on the link's thread only.
    std::string lastReason_; // what was last said on standard error
    std::string refusal_;    // the broker's refusal from the last CONNACK
    std::string tlsError_;   // the last OpenSSL error the client logged
    std::chrono::milliseconds backoff_{0};
    bool everConnected_ = false;
    int offlineMid_ = -1;
    bool offlineAcked_ = false;

    std::thread thread_;
};

} // namespace zarvellbridge

#endif
