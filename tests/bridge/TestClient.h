// SPDX-License-Identifier: MIT
// An MQTT 5 client for the tests, standing for a consumer of the bridge's topics: it keeps every
// message it gets, and a test waits for the one it expects, with a timeout.
#ifndef ZARVELL_BRIDGE_TESTS_TEST_CLIENT_H
#define ZARVELL_BRIDGE_TESTS_TEST_CLIENT_H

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

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::optional<std::string> correlation;
};

struct ClientOptions {
    std::string id;
    int port = 0;
    bool persistent = false; // a session the broker keeps for ten minutes while it is away
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> caFile; // TLS
};

class TestClient {
public:
    explicit TestClient(ClientOptions options);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Connects (and keeps reconnecting on its own); true once the broker accepted it.
    bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool subscribe(const std::string& filter,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void publish(const std::string& topic, const std::string& payload,
                 const std::optional<std::string>& responseTopic = std::nullopt,
                 const std::optional<std::string>& correlation = std::nullopt);

    // A command its sender lets wait expirySeconds at most (MQTT 5 message expiry).
    void publishExpiring(const std::string& topic, const std::string& payload,
                         std::uint32_t expirySeconds);

    // With the retain flag: what someone leaves behind on a command topic.
    void publishRetained(const std::string& topic, const std::string& payload,
                         const std::optional<std::string>& responseTopic,
                         const std::optional<std::string>& correlation);

    // The first message not yet taken that matches, taken; nullopt after the timeout.
    std::optional<Received> take(const std::function<bool(const Received&)>& matches,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<Received> take(const std::string& topic,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The messages not yet taken on this topic, as they stand.
    std::vector<Received> pending(const std::string& topic);

private:
    ClientOptions options_;
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    bool connected_ = false;
    int subscribed_ = 0;
};

} // namespace zarvell::bridge::test

#endif
