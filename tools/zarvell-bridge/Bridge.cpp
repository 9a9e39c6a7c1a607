// SPDX-License-Identifier: MIT
#include "Bridge.h"

#include "Payloads.h"
#include "RetainedRecord.h"
#include "Timestamp.h"

#include <service/Log.h>

#include <unordered_map>

namespace zarvell::bridge {

namespace {

std::string stateKey(const std::string& name) {
    return "state/" + name;
}
std::string availabilityKey(const std::string& name) {
    return "availability/" + name;
}

// The modules by line, each line's in the order of the file; slots[i] is the slot of modules[i].
std::vector<std::vector<PortWorker::Entry>> byLine(const std::vector<ModuleSettings>& modules,
                                                   const std::vector<std::size_t>& slots) {
    std::vector<std::vector<PortWorker::Entry>> lines;
    std::unordered_map<std::string, std::size_t> lineOf;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const auto [at, fresh] = lineOf.emplace(modules[i].line, lines.size());
        if (fresh)
            lines.emplace_back();
        lines[at->second].push_back({slots[i], modules[i]});
    }
    return lines;
}

} // namespace

Bridge::Bridge(BridgeConfig config)
    : config_(std::move(config)), topics_(config_.mqtt.topicPrefix, config_.mqtt.clientId),
      record_(retainedRecordPath(config_.mqtt.clientId)), queue_(config_.polling.queueLimit),
      lastState_(config_.modules.size()), lastAvailability_(config_.modules.size()) {
    // The commands of every module under one set of filters, so that a reload that adds or takes
    // out modules changes no subscription; a topic of a module it does not have is passed over.
    if (config_.mqtt.sparkplug)
        startSparkplug();
    else
        link_ = std::make_unique<MqttLink>(
            config_.mqtt, topics_.bridgeAvailability(), topics_.commandFilters("+"), queue_,
            LinkHandlers{[this] { republish(); },
                         [this](IncomingMessage message) { command(std::move(message)); },
                         {}});

    std::vector<std::size_t> slots;
    for (const ModuleSettings& module : config_.modules) {
        slots.push_back(names_.size());
        names_.push_back(module.name);
    }
    // One worker per line, with the modules on it in the order of the file.
    workerOf_.resize(config_.modules.size(), nullptr);
    for (std::vector<PortWorker::Entry>& line : byLine(config_.modules, slots)) {
        workers_.push_back(std::make_unique<PortWorker>(config_.polling, std::move(line), *this));
        for (const PortWorker::Entry& entry : workers_.back()->modules())
            workerOf_[entry.slot] = workers_.back().get();
    }
    devicesToNode();
}

void Bridge::startSparkplug() {
    sparkplug::Node::Hooks hooks;
    hooks.push = [this](OutMessage message) { queue_.push(std::move(message)); };
    hooks.pump = [this] { link_->pump(); };
    // Only the node's own messages go: the removals of stale retained topics stay.
    hooks.purge = [this] {
        std::vector<OutMessage> kept;
        while (auto message = queue_.pop())
            if (message->retain)
                kept.push_back(std::move(*message));
        for (OutMessage& message : kept)
            queue_.push(std::move(message));
    };
    hooks.submit = [this](CommandRequest request) { submitFromNode(std::move(request)); };
    hooks.leave = [this] { link_->leave(); };
    node_ = std::make_unique<sparkplug::Node>(*config_.mqtt.sparkplug, std::move(hooks));
    Presence presence;
    presence.will = [this] { return node_->nextWill(); };
    presence.farewell = [this] { return node_->death(); };
    presence.retained = false;
    presence.announce = false;
    presence.cleanStart = true;
    presence.qos = 0;
    link_ = std::make_unique<MqttLink>(
        config_.mqtt, node_->topics().node("NDEATH"), node_->topics().subscriptions(), queue_,
        LinkHandlers{[this] { node_->connected(); },
                     [this](const IncomingMessage& message) { node_->message(message); },
                     [this] { node_->disconnected(); }},
        std::move(presence));
}

void Bridge::devicesToNode() {
    if (!node_)
        return;
    std::vector<std::optional<sparkplug::DeviceSettings>> devices;
    {
        const std::shared_lock slotsLock(slotsMutex_);
        devices.resize(names_.size());
        for (const auto& worker : workers_)
            for (const PortWorker::Entry& entry : worker->modules())
                devices[entry.slot] =
                    sparkplug::DeviceSettings{entry.settings.name, entry.settings.di,
                                              entry.settings.dout, entry.settings.capturePulses};
    }
    node_->setDevices(devices);
}

void Bridge::submitFromNode(CommandRequest request) {
    const std::shared_lock slotsLock(slotsMutex_);
    PortWorker* to = request.module < workerOf_.size() ? workerOf_[request.module] : nullptr;
    if (!to) {
        service::log(service::Severity::Info,
                     request.topic +
                         ": not carried out: the module was taken out of the configuration");
        return;
    }
    to->submit(std::move(request));
}

Bridge::~Bridge() {
    for (auto& worker : workers_)
        worker->stop();
}

bool Bridge::start() {
    removeStaleRetained();
    if (!link_->start())
        return false;
    for (auto& worker : workers_)
        worker->start();
    return true;
}

bool Bridge::stop(std::chrono::milliseconds flushFor) {
    // Each worker answers the commands still waiting for it, and from now on any that comes.
    for (auto& worker : workers_)
        worker->stop();
    if (link_->stop(flushFor))
        return true;
    (void)link_.release(); // still in use by its thread, which the end of the process ends
    return false;
}

void Bridge::reload(BridgeConfig next) {
    // A module keeps its slot by its name; a new one takes a slot of its own.
    std::unordered_map<std::string, std::size_t> slotByName;
    for (std::size_t slot = 0; slot < names_.size(); ++slot)
        if (!names_[slot].empty())
            slotByName.emplace(names_[slot], slot);
    std::size_t slotCount = names_.size();
    std::vector<std::size_t> slots;
    std::size_t added = 0;
    for (const ModuleSettings& module : next.modules) {
        const auto known = slotByName.find(module.name);
        slots.push_back(known != slotByName.end() ? known->second : slotCount++);
        added += known == slotByName.end() ? 1 : 0;
    }
    const std::size_t removed = slotByName.size() + added - next.modules.size();

    // A line whose modules and polling are as they were keeps its worker, undisturbed.
    std::vector<std::vector<PortWorker::Entry>> lines = byLine(next.modules, slots);
    std::vector<std::unique_ptr<PortWorker>> keep;
    std::vector<std::unique_ptr<PortWorker>> retire;
    std::vector<bool> lineKept(lines.size(), false);
    const bool samePolling = next.polling == config_.polling;
    for (auto& worker : workers_) {
        bool kept = false;
        for (std::size_t l = 0; samePolling && !kept && l < lines.size(); ++l)
            if (!lineKept[l] && lines[l] == worker->modules())
                kept = lineKept[l] = true;
        (kept ? keep : retire).push_back(std::move(worker));
    }
    std::vector<std::unique_ptr<PortWorker>> fresh;
    for (std::size_t l = 0; l < lines.size(); ++l)
        if (!lineKept[l])
            fresh.push_back(std::make_unique<PortWorker>(next.polling, std::move(lines[l]), *this));

    {
        const std::unique_lock slotsLock(slotsMutex_);
        names_.assign(slotCount, std::string());
        workerOf_.assign(slotCount, nullptr);
        for (std::size_t i = 0; i < next.modules.size(); ++i)
            names_[slots[i]] = next.modules[i].name;
        workers_ = std::move(keep);
        for (auto& worker : fresh)
            workers_.push_back(std::move(worker));
        for (auto& worker : workers_)
            for (const PortWorker::Entry& entry : worker->modules())
                workerOf_[entry.slot] = worker.get();
        const std::lock_guard lock(mutex_);
        lastState_.resize(slotCount);
        lastAvailability_.resize(slotCount);
        for (std::size_t slot = 0; slot < slotCount; ++slot)
            if (names_[slot].empty()) {
                lastState_[slot].reset();
                lastAvailability_[slot].reset();
            }
        config_ = std::move(next);
    }

    // The replaced workers end after the exchange under way (nothing of a module taken out is
    // published after this); what waited for them goes to the new ones.
    for (auto& worker : retire) {
        for (CommandRequest& request : worker->stopAndTakeCommands()) {
            const std::shared_lock slotsLock(slotsMutex_);
            if (PortWorker* to = workerOf_[request.module])
                to->submit(std::move(request));
            else
                answer(request, failurePayload("not carried out: the module was taken out of "
                                               "the configuration"));
        }
    }
    if (node_) {
        // A replaced line reads its modules afresh: they are born again at that read.
        std::vector<std::size_t> restarted;
        for (auto& worker : workers_)
            if (!worker->started())
                for (const PortWorker::Entry& entry : worker->modules())
                    restarted.push_back(entry.slot);
        devicesToNode();
        node_->restart(restarted);
    }
    removeStaleRetained();
    queueDiscovery();
    link_->pump();
    std::size_t started = 0;
    for (auto& worker : workers_)
        if (!worker->started()) {
            worker->start();
            ++started;
        }
    service::log(service::Severity::Info,
                 "configuration reloaded: " + std::to_string(config_.modules.size()) +
                     " modules (" + std::to_string(added) + " added, " + std::to_string(removed) +
                     " taken out), " + std::to_string(started) + " of " +
                     std::to_string(workers_.size()) + " lines started again");
}

std::set<std::string> Bridge::retainedTopics() const {
    // An edge node publishes nothing retained: what the JSON mode left behind is removed.
    if (config_.mqtt.sparkplug)
        return {};
    std::set<std::string> topics{topics_.bridgeAvailability()};
    for (const ModuleSettings& module : config_.modules) {
        topics.insert(topics_.state(module.name));
        topics.insert(topics_.availability(module.name));
        if (config_.mqtt.discovery)
            for (const Retained& entry :
                 discoveryEntries(topics_, {module.name, module.di, module.dout}))
                topics.insert(entry.topic);
    }
    return topics;
}

void Bridge::removeStaleRetained() {
    if (!record_)
        return;
    std::set<std::string> now;
    {
        const std::shared_lock slotsLock(slotsMutex_);
        now = retainedTopics();
    }
    std::string error;
    const auto before = readRetainedRecord(*record_, &error);
    if (!before) {
        service::log(service::Severity::Info,
                     error + "; retained topics of modules taken out are not removed");
        return;
    }
    std::size_t count = 0;
    for (const std::string& topic : staleTopics(*before, now)) {
        // An empty retained message removes the retained one.
        queue_.push({topic, std::string(), true, "clear/" + topic, std::nullopt});
        ++count;
    }
    RetainedTopics after{now, {}};
    for (const std::string& topic : before->published)
        if (!now.count(topic))
            after.cleared.insert(topic);
    if (!writeRetainedRecord(*record_, after, &error))
        service::log(service::Severity::Info,
                     error + "; retained topics of modules taken out later may stay behind");
    if (count > 0)
        service::log(service::Severity::Info,
                     std::to_string(count) + " retained topics removed that the configuration no "
                                             "longer has");
}

void Bridge::queueDiscovery() {
    if (!config_.mqtt.discovery || node_)
        return;
    const std::shared_lock slotsLock(slotsMutex_);
    for (const ModuleSettings& module : config_.modules)
        for (Retained& entry : discoveryEntries(topics_, {module.name, module.di, module.dout}))
            queue_.push({entry.topic, std::move(entry.payload), true, "discovery/" + entry.topic,
                         std::nullopt});
}

void Bridge::send(OutMessage message) {
    queue_.push(std::move(message));
    link_->pump();
}

std::string Bridge::nameOf(std::size_t slot) const {
    const std::shared_lock slotsLock(slotsMutex_);
    return slot < names_.size() ? names_[slot] : std::string();
}

void Bridge::state(std::size_t module, const modulevalues::ModuleReading& reading,
                   std::chrono::system_clock::time_point when) {
    if (node_)
        return; // the node reads every poll (polled)
    const std::string name = nameOf(module);
    if (name.empty())
        return; // taken out by a reload
    std::string payload = statePayload(reading, utcTimestamp(when));
    {
        const std::lock_guard lock(mutex_);
        lastState_[module] = payload;
    }
    send({topics_.state(name), std::move(payload), true, stateKey(name), std::nullopt});
}

void Bridge::edge(std::size_t module, const Edge& edge,
                  std::chrono::system_clock::time_point when) {
    if (node_) {
        node_->edge(module, edge, when);
        return;
    }
    const std::string name = nameOf(module);
    if (name.empty())
        return;
    send({topics_.event(name), eventPayload(edge, utcTimestamp(when)), false, {}, std::nullopt});
}

void Bridge::availability(std::size_t module, bool online) {
    if (node_) {
        node_->availability(module, online);
        return;
    }
    const std::string name = nameOf(module);
    if (name.empty())
        return;
    std::string payload = online ? "online" : "offline";
    {
        const std::lock_guard lock(mutex_);
        lastAvailability_[module] = payload;
    }
    send({topics_.availability(name), std::move(payload), true, availabilityKey(name),
          std::nullopt});
}

void Bridge::polled(std::size_t module, const modulevalues::ModuleReading& reading,
                    std::chrono::system_clock::time_point when) {
    if (node_)
        node_->polled(module, reading, when);
}

void Bridge::missed(std::size_t module, int misses, const std::string& reason) {
    if (node_)
        node_->missed(module, misses, reason);
}

void Bridge::answer(const CommandRequest& request, const std::string& payload) {
    if (node_) {
        node_->answer(request, payload);
        return;
    }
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
    queueDiscovery();
    const std::shared_lock slotsLock(slotsMutex_);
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
    const std::shared_lock slotsLock(slotsMutex_); // a reload waits until it is handed on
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
    if (message.expiresInS)
        request.expiry = std::chrono::seconds(*message.expiresInS);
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
    service::log(
        service::Severity::Info,
        shownText(request.topic, 500) +
            ": a retained command is not carried out (it would be again at every start and "
            "reconnect); clear it with: mosquitto_pub -r -n -t '" +
            quotedTopic + "'");
    if (request.responseTopic)
        answer(request,
               failurePayload("a retained command is not carried out; publish commands without "
                              "the retain flag"));
}

} // namespace zarvell::bridge
