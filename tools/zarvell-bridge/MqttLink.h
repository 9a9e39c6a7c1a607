// SPDX-License-Identifier: MIT
// The bridge's one connection to the broker, over libmosquitto: MQTT 5, QoS 1, a persistent
// session, its availability as the last will, the largest packet it takes announced so that the
// broker keeps bigger ones from it. A thread of its own connects without blocking, keeps the
// connection and connects again with a back-off; it hands the delivery queue to the client only
// while connected, a window at a time and in the queue's order, so what waits beyond that window
// stays in the bounded queue. What the broker refuses (a publish, a subscription) is said, per
// topic, once an hour.
#ifndef ZARVELL_BRIDGE_MQTT_LINK_H
#define ZARVELL_BRIDGE_MQTT_LINK_H

#include "BridgeConfig.h"
#include "DeliveryQueue.h"
#include "LogLimiter.h"

#include <service/Backoff.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace zarvell::bridge {

struct IncomingMessage {
    std::string topic;
    std::string payload;
    std::optional<std::string> responseTopic;
    std::optional<std::string> correlation;
    bool retained = false;                   // published with the retain flag
    std::optional<std::uint32_t> expiresInS; // what is left of its MQTT 5 message expiry
};

// The largest MQTT packet the bridge takes from the broker (its commands are a few bytes): the
// broker keeps bigger ones from it rather than have it read them.
inline constexpr std::uint32_t kMaxIncomingPacket = 64 * 1024;

// What a failure of the client (a mosquitto_loop or connect result) means, in words: where is the
// broker's host:port, keepaliveS the keepalive, connected whether the broker had accepted the
// connection (a keepalive that runs out before is a broker that never answered).
std::string linkErrorText(int rc, int error, const std::string& where, int keepaliveS,
                          bool connected);

struct LinkHandlers {
    // On the link's thread after every connect, once the bridge's availability is out: the place
    // to queue what must be published again.
    std::function<void()> connected;
    // On the link's thread, for each message on a subscribed topic.
    std::function<void(IncomingMessage)> message;
    // On the link's thread when a connection is lost or left.
    std::function<void()> disconnected;
};

// How the link speaks for the bridge itself. The default is the JSON mode's: "online", retained,
// at each connect and "offline", retained, as the will and at a clean stop, in a session the
// broker keeps. A Sparkplug edge node has its NDEATH as will and farewell, not retained, says
// nothing at a connect, keeps no session and publishes its messages at QoS 0.
struct Presence {
    std::function<std::string()> will;     // asked before each connect; unset: "offline"
    std::function<std::string()> farewell; // at a clean stop; unset: "offline"
    bool retained = true;                  // the will and the farewell
    bool announce = true;                  // "online" at each connect
    bool cleanStart = false;
    int qos = 1; // of the messages the queue hands over
};

class MqttLink {
public:
    // availabilityTopic: the topic of the will and of the farewell.
    MqttLink(const MqttSettings& settings, std::string availabilityTopic,
             std::vector<std::string> subscriptions, DeliveryQueue& queue, LinkHandlers handlers,
             Presence presence = {});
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
    // Ends the session as a clean stop does (the farewell, then DISCONNECT) and connects again;
    // any thread.
    void leave();

private:
    void run();
    bool connectAsync();
    void serve();
    Handed hand(OutMessage& message);
    // A publish whose acknowledgement is looked for; counted: one of the window's.
    int publishTracked(const std::string& topic, const std::string& payload, int qos, bool retain,
                       const mqtt5__property* properties, bool counted, int* rc);
    std::string farewell() const;
    // The farewell, its acknowledgement awaited a moment, and DISCONNECT.
    void sayFarewellAndDisconnect();
    void refused(const std::string& what, const std::string& topic, int reason);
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
    static void onSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted,
                            const mqtt5__property* props);
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* message,
                          const mqtt5__property* props);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    MqttSettings settings_;
    std::string availabilityTopic_;
    std::vector<std::string> subscriptions_;
    DeliveryQueue& queue_;
    LinkHandlers handlers_;
    Presence presence_;
    mosquitto* mosq_ = nullptr;
    mqtt5__property* connectProperties_ = nullptr;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool connected_ = false;
    int inFlight_ = 0;

    // The publishes not yet acknowledged, by message id, so that a refusal names its topic. Held
    // across the publish itself, so that an acknowledgement never comes before its entry.
    struct Sent {
        std::string topic;
        bool counted = false;
    };
    std::mutex sentMutex_;
    std::map<int, Sent> sent_;
    LogLimiter refusals_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> leaving_{false};
    bool finished_ = false; // the thread has left run()
    std::chrono::milliseconds flushFor_{0};

    // Touched on the link's thread only.
    std::string lastReason_;                 // what was last said on standard error
    std::string refusal_;                    // the broker's refusal from the last CONNACK
    std::string tlsError_;                   // the last OpenSSL error the client logged
    std::string brokerEnded_;                // the reason of a DISCONNECT the broker sent
    bool accepted_ = false;                  // the broker accepted this connection (CONNACK 0)
    std::map<int, std::string> subscribing_; // the filters not yet acknowledged, by message id
    service::Backoff backoff_;
    bool everConnected_ = false;
    int offlineMid_ = -1;
    bool offlineAcked_ = false;

    std::thread thread_;
};

} // namespace zarvell::bridge

#endif
