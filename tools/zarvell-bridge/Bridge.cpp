// SPDX-License-Identifier: MIT
#include "Bridge.h"

#include "Log.h"
#include "Payloads.h"
#include "Timestamp.h"

#include <map>

namespace zarvellbridge {

namespace {

std::string stateKey(const std::string& name) {
    return "state/" + name;
}
std::string availabilityKey(const std::string& name) {
    return "availability/" + name;
}

} // namespace

Bridge::Bridge(BridgeConfig config)
    : config_(std::move(config)), topics_(config_.mqtt.topicPrefix, config_.mqtt.clientId),
      queue_(config_.polling.queueLimit), lastState_(config_.modules.size()),
      lastAvailability_(config_.modules.size()) {
    std::vector<std::string> subscriptions;
    for (const ModuleSettings& module : config_.modules) {
        names_.push_back(module.name);
        for (std::string& filter : topics_.commandFilters(module.name))
            subscriptions.push_back(std::move(filter));
    }
    link_ = std::make_unique<MqttLink>(
        config_.mqtt, topics_.bridgeAvailability(), std::move(subscriptions), queue_,
        LinkHandlers{[this] { republish(); },
                     [this](IncomingMessage message) { command(std::move(message)); }});

    // One worker per line, with the modules on it in the order of the file.
    std::map<std::string, std::vector<std::size_t>> byPort;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < config_.modules.size(); ++i) {
        const std::string key = portKey(config_.modules[i].port);
        if (!byPort.count(key))
            order.push_back(key);
        byPort[key].push_back(i);
    }
    workerOf_.resize(config_.modules.size(), nullptr);
    for (const std::string& key : order) {
        workers_.push_back(std::make_unique<PortWorker>(config_, byPort[key], *this));
        for (const std::size_t i : byPort[key])
            workerOf_[i] = workers_.back().get();
    }
}

Bridge::~Bridge() {
    for (auto& worker : workers_)
        worker->stop();
}

bool Bridge::start() {
    if (!link_->start())
        return false;
    for (auto& worker : workers_)
        worker->start();
    return true;
}

bool Bridge::stop(std::chrono::milliseconds flushFor) {
    for (auto& worker : workers_)
        worker->stop();
    if (link_->stop(flushFor))
        return true;
    (void)link_.release(); // still in use by its thread, which the end of the process ends
    return false;
}

void Bridge::send(OutMessage message) {
    queue_.push(std::move(message));
    link_->pump();
}

void Bridge::state(std::size_t module, const zarvellio::ModuleReading& reading,
                   std::chrono::system_clock::time_point when) {
    const std::string& name = names_.at(module);
    std::string payload = statePayload(reading, utcTimestamp(when));
    {
        const std::lock_guard lock(mutex_);
        lastState_[module] = payload;
    }
    send({topics_.state(name), std::move(payload), true, stateKey(name), std::nullopt});
}

void Bridge::edge(std::size_t module, const Edge& edge,
                  std::chrono::system_clock::time_point when) {
    send({topics_.event(names_.at(module)),
          eventPayload(edge, utcTimestamp(when)),
          false,
          {},
          std::nullopt});
}

void Bridge::availability(std::size_t module, bool online) {
    const std::string& name = names_.at(module);
    std::string payload = online ? "online" : "offline";
    {
        const std::lock_guard lock(mutex_);
        lastAvailability_[module] = payload;
    }
    send({topics_.availability(name), std::move(payload), true, availabilityKey(name),
          std::nullopt});
}

void Bridge::answer(const CommandRequest& request, const std::string& payload) {
    // A response topic the bridge may not answer on never gets here from command(); this holds
    // for any other answer too.
    const bool toResponseTopic =
        request.responseTopic && topics_.refusedResponseTopic(*request.responseTopic).empty();
    OutMessage message{toResponseTopic ? *request.responseTopic : request.topic + "/result",
                       payload,
                       false,
                       {},
                       std::nullopt};
    if (toResponseTopic)
        message.correlation = request.correlation;
    send(std::move(message));
}

void Bridge::republish() {
    // Discovery first, so that a consumer knows the entities before their states come.
    if (config_.mqtt.discovery) {
        for (const ModuleSettings& module : config_.modules)
            for (Retained& entry : discoveryEntries(topics_, {module.name, module.di, module.dout}))
                queue_.push({entry.topic, std::move(entry.payload), true,
                             "discovery/" + entry.topic, std::nullopt});
    }
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (lastAvailability_[i])
            queue_.push({topics_.availability(names_[i]), *lastAvailability_[i], true,
                         availabilityKey(names_[i]), std::nullopt});
        if (lastState_[i])
            queue_.push({topics_.state(names_[i]), *lastState_[i], true, stateKey(names_[i]),
                         std::nullopt});
    }
}

void Bridge::command(IncomingMessage message) {
    const auto parsed = topics_.parseCommand(message.topic, names_);
    if (!parsed)
        return;
    CommandRequest request;
    request.module = parsed->module;
    request.kind = parsed->kind;
    request.channel = parsed->channel;
    request.payload = std::move(message.payload);
    request.topic = std::move(message.topic);
    request.responseTopic = std::move(message.responseTopic);
    request.correlation = std::move(message.correlation);
    if (message.retained) {
        refuseRetained(request);
        return;
    }
    if (request.responseTopic) {
        const std::string refused = topics_.refusedResponseTopic(*request.responseTopic);
        if (!refused.empty()) {
            answer(request, failurePayload("not carried out: " + refused + " (\"" +
                                           shownText(*request.responseTopic, 200) + "\")"));
            return;
        }
    }
    workerOf_.at(parsed->module)->submit(std::move(request));
}

void Bridge::refuseRetained(const CommandRequest& request) {
    // An empty retained message is the broker's word that the retained one was cleared.
    if (request.payload.empty())
        return;
    std::string quotedTopic; // for a shell, between single quotes
    for (const char c : shownText(request.topic, 500))
        quotedTopic += c == '\'' ? std::string("'\\''") : std::string(1, c);
    logLine(shownText(request.topic, 500) +
            ": a retained command is not carried out (it would be again at every start and "
            "reconnect); clear it with: mosquitto_pub -r -n -t '" +
            quotedTopic + "'");
    if (request.responseTopic)
        answer(request,
               failurePayload("a retained command is not carried out; publish commands without "
                              "the retain flag"));
}

} // namespace zarvellbridge
