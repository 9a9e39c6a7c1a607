// SPDX-License-Identifier: MIT
// zarvell-bridge's door to the network end to end, against a real mosquitto: what a plant's
// broker, its ACLs and its people send it (retained commands, response topics aimed at its own
// topics, other spellings, huge payloads) and what it then says.
#include "BridgeRig.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarvell::bridge::test {
namespace {

// The answer's ok, or a test failure.
bool okOf(const Received& answer) {
    nlohmann::json value = json(answer);
    EXPECT_TRUE(value["ok"].is_boolean()) << answer.payload;
    return value["ok"] == true;
}

std::string reasonOf(const Received& answer) {
    nlohmann::json value = json(answer);
    return value["reason"].is_string() ? value["reason"].get<std::string>() : std::string();
}

// A line of /proc/PID/status in kB (VmRSS, VmHWM), -1 when it is not there.
long statusKb(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":"))
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A bridge on one module, press-7, with a commander that reads its answers and a watcher that
// sees every topic.
class Door : public BridgeRig {
protected:
    void startOne(const BridgeOptions& options = {}) {
        startBroker();
        module_ = &addModule("press-7");
        watcher_ = consumer("watcher", "#");
        startBridge(options);
        ASSERT_TRUE(watcher_->take("zarvell/press-7/state", kWait));
        commander_ = consumer("commander", "replies/#");
        ASSERT_TRUE(commander_->subscribe("zarvell/press-7/#"));
    }
    // Sends a command and takes its answer on topic.
    std::optional<Received> command(const std::string& leaf, const std::string& payload,
                                    const std::optional<std::string>& responseTopic = {}) {
        const std::string topic = "zarvell/press-7/" + leaf;
        commander_->publish(topic, payload, responseTopic, std::string("c-1"));
        return commander_->take(responseTopic.value_or(topic + "/result"), kWait);
    }

    SimulatedModule* module_ = nullptr;
    std::unique_ptr<TestClient> watcher_;
    std::unique_ptr<TestClient> commander_;
};

TEST_F(Door, ARetainedCommandIsNotCarriedOutAtStartNorWhenItComes) {
    startBroker();
    SimulatedModule& module = addModule("press-7");
    auto commander = consumer("commander", "replies/#");
    ASSERT_TRUE(commander->subscribe("zarvell/press-7/do/#"));
    // Left behind by someone before the bridge starts: at every start and reconnect it comes
    // again.
    commander->publishRetained("zarvell/press-7/do/set", "0F", "replies/old", "r-1");
    auto watcher = consumer("watcher", "zarvell/press-7/state");
    startBridge();
    const auto answer = commander->take("replies/old", kWait);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(okOf(*answer));
    EXPECT_NE(reasonOf(*answer).find("retained"), std::string::npos) << answer->payload;
    EXPECT_TRUE(bridge_->waitForLine(
        "zarvell/press-7/do/set: a retained command is not carried out", kWait));
    EXPECT_TRUE(bridge_->waitForLine("mosquitto_pub -r -n -t 'zarvell/press-7/do/set'", kWait));

    // One published with the flag while the bridge listens is not carried out either; a command
    // without it still is, and shows the outputs were never touched before.
    commander->publishRetained("zarvell/press-7/do/3/set", "ON", "replies/now", "r-2");
    const auto live = commander->take("replies/now", kWait);
    ASSERT_TRUE(live);
    EXPECT_FALSE(okOf(*live));
    commander->publish("zarvell/press-7/latches/clear", "", std::string("replies/check"));
    ASSERT_TRUE(commander->take("replies/check", kWait));
    EXPECT_EQ(module.sim().outputs(), 0u);

    // Cleared as the line says: the empty retained message is no command and is not answered.
    commander->publishRetained("zarvell/press-7/do/set", "", std::nullopt, std::nullopt);
    commander->publish("zarvell/press-7/latches/clear", "", std::string("replies/check"));
    ASSERT_TRUE(commander->take("replies/check", kWait));
    EXPECT_TRUE(commander->pending("zarvell/press-7/do/set/result").empty());
    EXPECT_EQ(module.sim().outputs(), 0u);
}

// Response topics a client allowed to command press-7 only might give, to make the bridge do
// what the broker's ACL does not let the client do itself.
struct ForgeCase {
    const char* name;
    const char* responseTopic;
};

void PrintTo(const ForgeCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseTopics : public Door, public ::testing::WithParamInterface<ForgeCase> {};

TEST_P(ResponseTopics, AreNotAWayAroundTheBrokersAcl) {
    const ForgeCase& c = GetParam();
    startBroker();
    module_ = &addModule("press-7");
    SimulatedModule& other = addModule("press-9");
    other.sim().setInputs(0x4); // a latch press-9's answer would clear
    watcher_ = consumer("watcher", "#");
    startBridge();
    ASSERT_TRUE(watcher_->take(
        [](const Received& r) {
            return r.topic == "zarvell/press-9/state" &&
                   r.payload.find("\"DI\": 4") != std::string::npos;
        },
        kWait));
    commander_ = consumer("commander", "zarvell/press-7/#");

    commander_->publish("zarvell/press-7/do/set", "a5", std::string(c.responseTopic),
                        std::string("c-9"));
    const auto answer = commander_->take("zarvell/press-7/do/set/result", kWait);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(okOf(*answer));
    EXPECT_NE(reasonOf(*answer).find("response topic"), std::string::npos) << answer->payload;
    EXPECT_FALSE(answer->correlation) << "the correlation data belongs to the response topic";
    EXPECT_EQ(module_->sim().outputs(), 0u) << "a refused command is not carried out";
    // No answer went out on the topic named, and press-9 was not touched.
    for (const Received& r : watcher_->pending(c.responseTopic))
        EXPECT_EQ(r.payload.find("\"ok\""), std::string::npos) << r.topic << ": " << r.payload;
    EXPECT_EQ(other.sim().latch(true, false), 0x4u);
    EXPECT_TRUE(other.sim().outputs() == 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, ResponseTopics,
    ::testing::Values(ForgeCase{"AnotherModulesClear", "zarvell/press-9/latches/clear"},
                      ForgeCase{"AnotherModulesOutputs", "zarvell/press-9/do/set"},
                      ForgeCase{"AState", "zarvell/press-9/state"},
                      ForgeCase{"AnAvailability", "zarvell/press-9/availability"},
                      ForgeCase{"AnEvent", "zarvell/press-7/event"},
                      ForgeCase{"ADiscoveryEntry",
                                "homeassistant/switch/zarvell_press-9_do0/config"},
                      ForgeCase{"AWildcard", "replies/+"},
                      ForgeCase{"TheBrokersOwn", "$SYS/broker/x"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(Door, OnlyOneSpellingOfAChannelOrAValueIsACommand) {
    startOne();
    struct Refused {
        const char* leaf;
        std::string payload;
        const char* reason;
    };
    const Refused refused[] = {
        {"do/00/set", "ON", "no DO channel"},
        {"do/-0/set", "ON", "no DO channel"},
        {"do/01/set", "ON", "no DO channel"},
        {"do/1/set", "ON ", "ON or OFF"},
        {"do/set", "1e309", "bits above the module's 8 DO channels"},
        {"do/set", "+5", "not a hex value"},
        {"do/set", "-0", "not a hex value"},
        // Within the 64 KiB the bridge takes (a bigger one never reaches it).
        {"do/set", std::string(60000, '0'), "not a hex value"},
        {"do/set", "1ff", "bits above the module's 8 DO channels"},
        {"do/set", "\xc3\x28\xff", "not a hex value"},
    };
    for (const Refused& r : refused) {
        const auto answer = command(r.leaf, r.payload);
        ASSERT_TRUE(answer) << r.leaf;
        EXPECT_FALSE(okOf(*answer)) << r.leaf;
        EXPECT_NE(reasonOf(*answer).find(r.reason), std::string::npos) << answer->payload;
        // Invalid UTF-8 is quoted escaped: the answer is JSON a strict reader takes.
        EXPECT_EQ(answer->payload.find('\xff'), std::string::npos);
    }
    EXPECT_EQ(module_->sim().outputs(), 0u);
    // The canonical spellings still are commands.
    const auto on = command("do/0/set", "ON");
    ASSERT_TRUE(on && okOf(*on));
    const auto all = command("do/set", "0x0000008F");
    ASSERT_TRUE(all && okOf(*all));
    EXPECT_EQ(module_->sim().outputs(), 0x8Fu);
}

TEST_F(Door, AHugeCommandNeverReachesTheBridgesMemory) {
    startOne();
    const long before = statusKb(bridge_->pid(), "VmHWM");
    ASSERT_GT(before, 0);
    // mosquitto takes up to 256 MB by default; the bridge told it it takes 64 KiB at most.
    commander_->publish("zarvell/press-7/do/set", std::string(48 << 20, '0'));
    // Sent after it by the same client on the same topic: its answer comes after the big one was
    // delivered or held back.
    const auto answer = command("do/set", "3");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(okOf(*answer)) << answer->payload;
    const long after = statusKb(bridge_->pid(), "VmHWM");
    EXPECT_LT(after - before, 32 * 1024)
        << "peak resident memory grew from " << before << " kB to " << after << " kB";
    EXPECT_TRUE(commander_->pending("zarvell/press-7/do/set/result").empty())
        << "the big command was answered: it reached the bridge";
}

TEST_F(Door, AWriteWhoseReadBackFailsIsAnsweredAsWritten) {
    startOne();
    module_->failTheRequestAfterTheNextWrite();
    const auto answer = command("do/set", "a5");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(okOf(*answer)) << answer->payload;
    nlohmann::json value = json(*answer);
    EXPECT_TRUE(value.contains("DO") && value["DO"].is_null()) << answer->payload;
    EXPECT_EQ(numberAt(value, "written"), 0xA5);
    EXPECT_NE(reasonOf(*answer).find("reading DO back failed"), std::string::npos)
        << answer->payload;
    EXPECT_EQ(module_->sim().outputs(), 0xA5u);
}

TEST_F(Door, WhatTheBrokerRefusesIsSaidOncePerTopic) {
    std::optional<std::filesystem::path> plugin;
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib"))
        if (std::filesystem::exists(dir.path() / "mosquitto_dynamic_security.so"))
            plugin = dir.path() / "mosquitto_dynamic_security.so";
    if (!plugin)
        GTEST_SKIP() << "mosquitto's dynamic security plugin is not installed";
    // It refuses press-7's state and the subscription to its clears.
    std::filesystem::create_directories(folder() / "broker");
    const auto security = folder() / "broker" / "dynsec.json";
    std::ofstream(security) << R"({"defaultACLAccess": {"publishClientSend": true,
      "publishClientReceive": true, "subscribe": true, "unsubscribe": true},
      "clients": [], "groups": [{"groupname": "anonymous", "roles": [{"rolename": "limits"}],
      "clients": []}],
      "roles": [{"rolename": "limits", "acls": [
        {"acltype": "publishClientSend", "topic": "zarvell/press-7/state", "priority": 0,
         "allow": false},
        {"acltype": "subscribeLiteral", "topic": "zarvell/press-7/latches/clear",
         "priority": 0, "allow": false},
        {"acltype": "subscribeLiteral", "topic": "zarvell/+/latches/clear",
         "priority": 0, "allow": false}]}],
      "anonymousGroup": "anonymous"})";
    BrokerOptions options;
    options.moreConfig =
        "plugin " + plugin->string() + "\nplugin_opt_config_file " + security.string() + "\n";
    startBroker(options);

    SimulatedModule& module = addModule("press-7");
    auto watcher = consumer("watcher", "zarvell/press-7/event");
    startBridge();
    // The line names the filter the bridge asked for, whichever it is.
    EXPECT_TRUE(bridge_->waitForLine("the broker refused the subscription to zarvell/", kWait));
    EXPECT_TRUE(
        bridge_->waitForLine("/latches/clear: Not authorized (0x87); its commands do not reach "
                             "the bridge",
                             kWait));
    // The first state is refused once the first read is done: the changes below are edges.
    EXPECT_TRUE(bridge_->waitForLine(
        "the broker refused a publish to zarvell/press-7/state: Not authorized", kWait));
    // Three changes, three more refused states: no further line.
    for (const std::uint32_t inputs : {1u, 0u, 1u}) {
        module.sim().setInputs(inputs);
        ASSERT_TRUE(watcher->take("zarvell/press-7/event", kWait));
    }
    // The stop waits for every acknowledgement: after it, all that was to be said was said.
    bridge_->signal(SIGTERM);
    EXPECT_EQ(bridge_->wait(), 0);
    EXPECT_EQ(count(bridge_->output(), "refused a publish to zarvell/press-7/state"), 1u)
        << bridge_->output();
    EXPECT_EQ(count(bridge_->output(), "connected to"), 1u);
}

TEST_F(Door, ABrokerThatStopsAnsweringIsSaidInWords) {
    BridgeOptions options;
    options.mqttLines = "keepalive-s = 5\n";
    startOne(options);
    broker_->signal(SIGSTOP);
    const bool said = bridge_->waitForLine(
        "the broker did not answer a ping within the keepalive (5 s)", std::chrono::seconds(30));
    broker_->signal(SIGCONT);
    EXPECT_TRUE(said);
    EXPECT_FALSE(bridge_->waitForLine("Unknown error", std::chrono::milliseconds(0)));
}

// The descriptor of the bridge's connection to port, taken into this process, or -1.
int bridgeSocketTo(pid_t pid, int port) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return -1;
    int found = -1;
    for (int fd = 0; fd < 256 && found < 0; ++fd) {
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
        if (copy < 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            found = copy;
        else
            ::close(copy);
    }
    ::close(pidfd);
    return found;
}

TEST_F(Door, TheBrokerConnectionDoesNotWaitForNagle) {
    startOne();
    const int socket = bridgeSocketTo(bridge_->pid(), broker_->port());
    if (socket < 0)
        GTEST_SKIP() << "cannot look at the bridge's socket (pidfd_getfd: " << errno << ")";
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    ::close(socket);
    EXPECT_NE(noDelay, 0) << "Nagle's algorithm holds each answer for the broker's delayed ack";
}

TEST_F(Door, AStopWhileTheConnectHangsIsClean) {
    startBroker();
    addModule("press-7");
    // A listener whose queue is full: the kernel drops every further SYN, as a host that
    // drops packets does, so that a connect to it hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    BridgeOptions options;
    options.url = "mqtt://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    startBridge(options);
    // The bridge polls its module meanwhile: its first state waits in the queue.
    const std::uint64_t asked = modules_.front()->sim().requestsReceived();
    ASSERT_TRUE(modules_.front()->sim().waitForRequests(asked + 4, 10000));

    bridge_->signal(SIGTERM);
    EXPECT_EQ(bridge_->wait(), 0);
    EXPECT_FALSE(bridge_->waitForLine("stopped while", std::chrono::milliseconds(0)))
        << bridge_->output();
    for (const int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(BridgeRig, CapturedLatchesMakeOneRetainedStatePerChange) {
    startBroker();
    SimulatedModule& module = addModule("press-7", 50, true);
    auto states = consumer("states", "zarvell/press-7/state");
    startBridge();
    ASSERT_TRUE(states->take("zarvell/press-7/state", kWait));
    module.sim().setInputs(0x4);
    ASSERT_TRUE(states->take(
        [](const Received& r) { return r.payload.find("\"DI\": 4,") != std::string::npos; },
        kWait));
    // Polls go on, each clearing the latches; the next change's state comes next, nothing between.
    const std::uint64_t asked = module.sim().requestsReceived();
    ASSERT_TRUE(module.sim().waitForRequests(asked + 15, 10000));
    module.sim().setInputs(0x5);
    const auto next = states->take("zarvell/press-7/state", kWait);
    ASSERT_TRUE(next);
    EXPECT_NE(next->payload.find("\"DI\": 5,"), std::string::npos)
        << "a second state for the same change: " << next->payload;
}

} // namespace
} // namespace zarvell::bridge::test
