// SPDX-License-Identifier: MIT
#include "SparkplugNode.h"

#include "Payloads.h"

#include <service/Log.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zarvell::bridge::sparkplug {

namespace {

constexpr std::size_t kAliasBlock = 1024;

// A member of a JSON object; nullptr when the text was no JSON, is no object or lacks the key.
const nlohmann::json* memberOf(const nlohmann::json& document, const char* key) {
    if (!document.is_object())
        return nullptr;
    const auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
}

Millis64 millisOf(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    return ms.count() > 0 ? static_cast<Millis64>(ms.count()) : 0;
}

Millis64 now() {
    return millisOf(std::chrono::system_clock::now());
}

Metric named(const std::string& name, std::uint64_t alias, DataType type, Value value,
             Millis64 at) {
    Metric metric;
    metric.name = name;
    metric.alias = alias;
    metric.timestamp = at;
    metric.datatype = static_cast<std::uint32_t>(type);
    metric.value = std::move(value);
    return metric;
}

// In DATA messages a metric goes by its alias alone.
Metric aliased(std::uint64_t alias, DataType type, Value value, Millis64 at) {
    Metric metric;
    metric.alias = alias;
    metric.valueType = static_cast<std::uint32_t>(type);
    metric.timestamp = at;
    metric.value = std::move(value);
    return metric;
}

std::string metricShown(const Metric& metric) {
    if (metric.name)
        return "metric \"" + shownText(*metric.name, 80) + "\"";
    if (metric.alias)
        return "alias " + std::to_string(*metric.alias);
    return "a metric with neither name nor alias";
}

const char* kindOf(const Value& value) {
    switch (value.index()) {
    case 0:
        return "no value";
    case 1:
        return "a Boolean";
    case 2:
        return "an integer";
    case 3:
        return "a floating-point number";
    case 4:
        return "a string";
    default:
        return "bytes";
    }
}

// Why a command metric is not a Boolean, or empty when it is one.
std::string notBoolean(const Metric& metric) {
    if (metric.datatype && *metric.datatype != static_cast<std::uint32_t>(DataType::Boolean))
        return "must be Boolean, not " + dataTypeName(*metric.datatype);
    if (metric.isNull)
        return "is null; it must be a Boolean value";
    if (!std::holds_alternative<bool>(metric.value))
        return std::string("must be a Boolean value, not ") + kindOf(metric.value);
    return {};
}

} // namespace

std::uint64_t deviceAlias(std::size_t slot, std::size_t index) {
    return static_cast<std::uint64_t>(slot + 1) * kAliasBlock + index;
}

Node::Node(Settings settings, Hooks hooks)
    : topics_(std::move(settings)), hooks_(std::move(hooks)) {}

std::uint64_t Node::nextSeq() {
    const std::uint64_t seq = seq_;
    seq_ = (seq_ + 1) % 256;
    return seq;
}

void Node::send(std::string topic, const Payload& payload) {
    hooks_.push({std::move(topic), encode(payload), false, {}, std::nullopt});
}

void Node::setDevices(const std::vector<std::optional<DeviceSettings>>& bySlot) {
    {
        const std::lock_guard lock(mutex_);
        if (devices_.size() < bySlot.size())
            devices_.resize(bySlot.size());
        for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
            const std::optional<DeviceSettings> next =
                slot < bySlot.size() ? bySlot[slot] : std::nullopt;
            Device& device = devices_[slot];
            if (device.settings == next)
                continue;
            deviceDeath(slot);
            device = Device{};
            device.settings = next;
        }
    }
    hooks_.pump();
}

void Node::restart(const std::vector<std::size_t>& slots) {
    {
        const std::lock_guard lock(mutex_);
        for (const std::size_t slot : slots) {
            if (slot >= devices_.size())
                continue;
            deviceDeath(slot);
            const auto settings = devices_[slot].settings;
            devices_[slot] = Device{};
            devices_[slot].settings = settings;
        }
    }
    hooks_.pump();
}

std::string Node::nextWill() {
    const std::lock_guard lock(mutex_);
    // One bdSeq per CONNECT, 0-255: the NBIRTH of the session that follows carries the same.
    bdSeq_ = nextBdSeq_;
    nextBdSeq_ = (nextBdSeq_ + 1) % 256;
    Payload death;
    death.timestamp = now();
    death.metrics.push_back(named(kBdSeq, kBdSeqAlias, DataType::Int64, bdSeq_, *death.timestamp));
    return encode(death);
}

std::string Node::death() const {
    const std::lock_guard lock(mutex_);
    Payload death;
    death.timestamp = now();
    death.metrics.push_back(named(kBdSeq, kBdSeqAlias, DataType::Int64, bdSeq_, *death.timestamp));
    return encode(death);
}

void Node::connected() {
    {
        const std::lock_guard lock(mutex_);
        hooks_.purge();
        for (Device& device : devices_) {
            device.born = false;
            device.pulses.clear();
        }
        // With a primary host, its retained STATE (asked for with the subscriptions) decides.
        if (topics_.settings().primaryHostId)
            phase_ = Phase::WaitingForHost;
        else
            birth();
    }
    hooks_.pump();
}

void Node::disconnected() {
    const std::lock_guard lock(mutex_);
    phase_ = Phase::Disconnected;
    for (Device& device : devices_) {
        device.born = false;
        device.pulses.clear();
    }
    hooks_.purge();
}

void Node::birth() {
    phase_ = Phase::Born;
    seq_ = 0;
    const Millis64 at = now();
    Payload nbirth;
    nbirth.timestamp = at;
    nbirth.seq = nextSeq();
    nbirth.metrics.push_back(named(kBdSeq, kBdSeqAlias, DataType::Int64, bdSeq_, at));
    nbirth.metrics.push_back(named(kRebirth, kRebirthAlias, DataType::Boolean, false, at));
    send(topics_.node("NBIRTH"), nbirth);
    for (std::size_t slot = 0; slot < devices_.size(); ++slot) {
        devices_[slot].born = false;
        if (devices_[slot].settings && devices_[slot].online && devices_[slot].reading)
            deviceBirth(slot);
    }
}

std::vector<Node::Def> Node::layout(const DeviceSettings& settings,
                                    const modulevalues::ModuleReading& reading) const {
    std::vector<Def> defs;
    const auto channels = [&](const char* prefix, int count, Source source) {
        for (int channel = 0; channel < count; ++channel)
            defs.push_back({prefix + std::to_string(channel), DataType::Boolean, source, channel});
    };
    if (reading.values[0])
        channels("DI/", settings.di, Source::Di);
    if (reading.values[1])
        channels("DO/", settings.dout, Source::Do);
    const bool latches = reading.values[2] || reading.values[4];
    // A module whose latches the bridge captures has them cleared at every poll: they are the
    // bridge's means to catch pulses (given as DI values), not values of the module.
    if (!settings.capturePulses) {
        if (reading.values[2])
            channels("Latches/Low/", settings.di, Source::LowLatch);
        if (reading.values[4])
            channels("Latches/High/", settings.di, Source::HighLatch);
    }
    if (latches)
        defs.push_back({kLatchesClear, DataType::Boolean, Source::Clear, 0});
    defs.push_back({kMissedPolls, DataType::UInt32, Source::Misses, 0});
    defs.push_back({kLastError, DataType::String, Source::LastError, 0});
    return defs;
}

Value Node::valueOf(const Device& device, const Def& def) const {
    const auto bit = [&](std::size_t block) -> Value {
        const auto& word = device.reading->values[block];
        if (!word)
            return std::monostate{};
        return ((*word >> def.channel) & 1u) != 0;
    };
    switch (def.source) {
    case Source::Di:
        return bit(0);
    case Source::Do:
        return bit(1);
    case Source::LowLatch:
        return bit(2);
    case Source::HighLatch:
        return bit(4);
    case Source::Clear:
        return false;
    case Source::Misses:
        return device.misses;
    case Source::LastError:
        return device.lastError;
    }
    return std::monostate{};
}

void Node::deviceBirth(std::size_t slot) {
    Device& device = devices_[slot];
    device.defs = layout(*device.settings, *device.reading);
    device.values.clear();
    device.forced.assign(device.defs.size(), false);
    device.pulses.clear();
    Payload dbirth;
    dbirth.timestamp = now();
    dbirth.seq = nextSeq();
    for (std::size_t i = 0; i < device.defs.size(); ++i) {
        const Def& def = device.defs[i];
        Value value = valueOf(device, def);
        device.values.push_back(value);
        Metric metric = named(def.name, deviceAlias(slot, i), def.type, std::move(value),
                              def.source == Source::Misses || def.source == Source::LastError
                                  ? *dbirth.timestamp
                                  : device.readAt);
        metric.isNull = std::holds_alternative<std::monostate>(metric.value);
        dbirth.metrics.push_back(std::move(metric));
    }
    send(topics_.device("DBIRTH", device.settings->name), dbirth);
    device.born = true;
}

void Node::deviceDeath(std::size_t slot) {
    Device& device = devices_[slot];
    if (phase_ == Phase::Born && device.born && device.settings) {
        Payload ddeath;
        ddeath.timestamp = now();
        ddeath.seq = nextSeq();
        send(topics_.device("DDEATH", device.settings->name), ddeath);
    }
    device.born = false;
    device.pulses.clear();
}

void Node::availability(std::size_t slot, bool online) {
    {
        const std::lock_guard lock(mutex_);
        if (slot >= devices_.size() || !devices_[slot].settings)
            return;
        devices_[slot].online = online;
        // Back online, it is born again at the read that follows, with that read's values.
        if (!online)
            deviceDeath(slot);
    }
    hooks_.pump();
}

void Node::edge(std::size_t slot, const Edge& edge, std::chrono::system_clock::time_point when) {
    const std::lock_guard lock(mutex_);
    if (!edge.pulse || slot >= devices_.size())
        return;
    Device& device = devices_[slot];
    if (!device.born)
        return;
    const Source source = edge.block == EdgeBlock::Di ? Source::Di : Source::Do;
    for (std::size_t i = 0; i < device.defs.size(); ++i) {
        if (device.defs[i].source != source || device.defs[i].channel != edge.channel)
            continue;
        // The pulse came between the read before and this one; when exactly is not known. Its
        // two edges are put at the middle of that gap, a millisecond apart, so that a historian
        // keeps both, in order, and both before this read.
        const Millis64 read = millisOf(when);
        const Millis64 before = std::min(device.readAt, read);
        const bool second = !device.pulses.empty() && device.pulses.back().index == i;
        Millis64 at = before + (read - before) / 2;
        if (second)
            at = std::max(device.pulses.back().at + 1, at);
        device.pulses.push_back({i, edge.rising, at});
        return;
    }
}

void Node::polled(std::size_t slot, const modulevalues::ModuleReading& reading,
                  std::chrono::system_clock::time_point when) {
    {
        const std::lock_guard lock(mutex_);
        if (slot >= devices_.size() || !devices_[slot].settings)
            return;
        Device& device = devices_[slot];
        device.reading = reading;
        device.online = true;
        device.misses = 0;
        const Millis64 at = millisOf(when);
        if (phase_ == Phase::Born && !device.born) {
            device.readAt = at;
            deviceBirth(slot);
        } else if (phase_ == Phase::Born) {
            // A pulse is two values of its channel, each in a DDATA of its own so that a host
            // that keeps one value per metric and message still sees both.
            for (const Pulse& pulse : device.pulses) {
                Payload ddata;
                ddata.timestamp = now();
                ddata.seq = nextSeq();
                ddata.metrics.push_back(aliased(deviceAlias(slot, pulse.index), DataType::Boolean,
                                                pulse.value, std::min(pulse.at, at)));
                send(topics_.device("DDATA", device.settings->name), ddata);
                device.values[pulse.index] = pulse.value;
            }
            device.pulses.clear();
            Payload ddata;
            for (std::size_t i = 0; i < device.defs.size(); ++i) {
                Value value = valueOf(device, device.defs[i]);
                if (value == device.values[i] && !device.forced[i])
                    continue;
                device.forced[i] = false;
                device.values[i] = value;
                ddata.metrics.push_back(
                    aliased(deviceAlias(slot, i), device.defs[i].type, std::move(value), at));
            }
            if (!ddata.metrics.empty()) {
                ddata.timestamp = now();
                ddata.seq = nextSeq();
                send(topics_.device("DDATA", device.settings->name), ddata);
            }
        }
        device.readAt = at;
    }
    hooks_.pump();
}

void Node::missed(std::size_t slot, int misses, const std::string& reason) {
    {
        const std::lock_guard lock(mutex_);
        if (slot >= devices_.size() || !devices_[slot].settings)
            return;
        Device& device = devices_[slot];
        device.misses = static_cast<std::uint64_t>(std::max(0, misses));
        device.lastError = reason;
        if (phase_ != Phase::Born || !device.born)
            return;
        const Millis64 at = now();
        Payload ddata;
        for (std::size_t i = 0; i < device.defs.size(); ++i) {
            const Source source = device.defs[i].source;
            if (source != Source::Misses && source != Source::LastError)
                continue;
            Value value = valueOf(device, device.defs[i]);
            if (value == device.values[i])
                continue;
            device.values[i] = value;
            ddata.metrics.push_back(
                aliased(deviceAlias(slot, i), device.defs[i].type, std::move(value), at));
        }
        if (ddata.metrics.empty())
            return;
        ddata.timestamp = at;
        ddata.seq = nextSeq();
        send(topics_.device("DDATA", device.settings->name), ddata);
    }
    hooks_.pump();
}

std::optional<std::size_t> Node::slotOf(const std::string& name) const {
    for (std::size_t slot = 0; slot < devices_.size(); ++slot)
        if (devices_[slot].settings && devices_[slot].settings->name == name)
            return slot;
    return std::nullopt;
}

void Node::refuse(const std::string& what, const std::string& reason) {
    const std::string line = what + ": " + reason + "; nothing was changed";
    if (refusals_.allow(line))
        service::log(service::Severity::Info, line);
}

void Node::message(const IncomingMessage& message) {
    const ParsedTopic topic = topics_.parse(message.topic);
    bool leave = false;
    std::vector<CommandRequest> requests;
    {
        const std::lock_guard lock(mutex_);
        switch (topic.kind) {
        case Incoming::HostState:
            hostState(message.payload, &leave);
            break;
        case Incoming::NodeCommand:
            if (message.retained)
                refuse("NCMD", "a retained command is not carried out");
            else
                nodeCommand(message.payload);
            break;
        case Incoming::DeviceCommand:
            if (message.retained)
                refuse("DCMD for " + shownText(topic.device, 80),
                       "a retained command is not carried out");
            else
                requests = deviceCommand(topic.device, message.payload);
            break;
        case Incoming::None:
            break;
        }
    }
    for (CommandRequest& request : requests)
        hooks_.submit(std::move(request));
    hooks_.pump();
    if (leave)
        hooks_.leave();
}

void Node::hostState(const std::string& payload, bool* leave) {
    if (payload.empty())
        return; // a retained STATE cleared
    const std::string& host = *topics_.settings().primaryHostId;
    bool online = false;
    std::optional<double> timestamp;
    if (payload == "ONLINE" || payload == "OFFLINE") {
        // The plain words of hosts from before STATE carried JSON.
        online = payload == "ONLINE";
    } else {
        // A host's bad text is refused below, never thrown.
        const auto json = nlohmann::json::parse(payload, nullptr, false);
        const nlohmann::json* flag = memberOf(json, "online");
        const nlohmann::json* stamp = memberOf(json, "timestamp");
        if (!flag || !flag->is_boolean() || (stamp && !stamp->is_number())) {
            refuse("STATE of " + shownText(host, 80),
                   "not {\"online\": true|false, \"timestamp\": MS} (\"" + shownText(payload) +
                       "\")");
            return;
        }
        online = flag->get<bool>();
        if (stamp)
            timestamp = stamp->get<double>();
    }
    // A STATE older than the last one taken is a host's past (a late will, a stale retained
    // message): it changes nothing.
    if (timestamp && hostTimestamp_ && *timestamp < *hostTimestamp_)
        return;
    const bool newer = timestamp && hostTimestamp_ && *timestamp > *hostTimestamp_;
    if (timestamp)
        hostTimestamp_ = timestamp;
    const bool wasOnline = hostOnline_;
    hostOnline_ = online;
    if (online && phase_ == Phase::WaitingForHost) {
        service::log(service::Severity::Info,
                     "primary host " + shownText(host, 80) + " is online: publishing the births");
        birth();
    } else if (online && phase_ == Phase::Born && (newer || !wasOnline)) {
        // The host came back without our seeing it leave: it has forgotten the births.
        birth();
    } else if (!online && phase_ == Phase::Born) {
        service::log(service::Severity::Info,
                     "primary host " + shownText(host, 80) +
                         " is offline: leaving the broker until it is back");
        phase_ = Phase::Disconnected;
        *leave = true;
    }
}

void Node::nodeCommand(const std::string& payload) {
    std::string error;
    const auto decoded = decode(payload, &error);
    if (!decoded) {
        refuse("NCMD", error);
        return;
    }
    bool rebirth = false;
    for (const Metric& metric : decoded->metrics) {
        const bool isRebirth = (metric.name && *metric.name == kRebirth) ||
                               (!metric.name && metric.alias && *metric.alias == kRebirthAlias);
        if (!isRebirth) {
            refuse("NCMD", metricShown(metric) + " is not a metric of the node (it takes " +
                               kRebirth + ")");
            return;
        }
        if (const std::string wrong = notBoolean(metric); !wrong.empty()) {
            refuse("NCMD", std::string(kRebirth) + " " + wrong);
            return;
        }
        rebirth = rebirth || std::get<bool>(metric.value);
    }
    if (rebirth && phase_ == Phase::Born)
        birth();
}

std::vector<CommandRequest> Node::deviceCommand(const std::string& name,
                                                const std::string& payload) {
    const std::string what = "DCMD for " + shownText(name, 80);
    const auto slot = slotOf(name);
    if (!slot) {
        refuse(what, "no such device on this edge node");
        return {};
    }
    Device& device = devices_[*slot];
    if (!device.born) {
        refuse(what, "the device is offline (no DBIRTH in this session)");
        return {};
    }
    std::string error;
    const auto decoded = decode(payload, &error);
    if (!decoded) {
        refuse(what, error);
        return {};
    }
    if (decoded->metrics.empty()) {
        refuse(what, "the payload has no metrics");
        return {};
    }
    // Every metric is checked before any is carried out, so that a command that is wrong in
    // one place changes nothing.
    std::vector<CommandRequest> requests;
    for (const Metric& metric : decoded->metrics) {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < device.defs.size() && !index; ++i)
            if (metric.name ? *metric.name == device.defs[i].name
                            : metric.alias && *metric.alias == deviceAlias(*slot, i))
                index = i;
        if (index && metric.name && metric.alias && *metric.alias != deviceAlias(*slot, *index)) {
            refuse(what, metricShown(metric) + " has alias " + std::to_string(*metric.alias) +
                             ", not its own " + std::to_string(deviceAlias(*slot, *index)));
            return {};
        }
        if (!index) {
            refuse(what, metricShown(metric) + " is not a metric of the device");
            return {};
        }
        const Def& def = device.defs[*index];
        if (def.source != Source::Do && def.source != Source::Clear) {
            refuse(what, def.name + " cannot be written (only DO/n and " + kLatchesClear + " can)");
            return {};
        }
        if (const std::string wrong = notBoolean(metric); !wrong.empty()) {
            refuse(what, def.name + " " + wrong);
            return {};
        }
        const bool on = std::get<bool>(metric.value);
        CommandRequest request;
        request.module = *slot;
        request.topic = topics_.device("DCMD", name) + " " + def.name;
        if (def.source == Source::Do) {
            request.kind = CommandKind::SetDoChannel;
            request.channel = std::to_string(def.channel);
            request.payload = on ? "ON" : "OFF";
        } else if (on) {
            request.kind = CommandKind::ClearLatches;
        } else {
            continue; // a clear written false asks for nothing
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

void Node::answer(const CommandRequest& request, const std::string& payload) {
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    const nlohmann::json* ok = memberOf(json, "ok");
    const nlohmann::json* reason = memberOf(json, "reason");
    const std::lock_guard lock(mutex_);
    if (request.module >= devices_.size())
        return;
    Device& device = devices_[request.module];
    if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
        const std::string line =
            "DCMD " + request.topic.substr(request.topic.rfind(' ') + 1) + " for " +
            (device.settings ? device.settings->name : std::string("a module")) + ": " +
            (reason && reason->is_string() ? reason->get<std::string>()
                                           : std::string("not carried out"));
        if (refusals_.allow(line))
            service::log(service::Severity::Info, line);
        return;
    }
    // The read-back that follows reports what was written, changed or not.
    for (std::size_t i = 0; i < device.defs.size() && i < device.forced.size(); ++i) {
        const Def& def = device.defs[i];
        const bool written =
            request.kind == CommandKind::ClearLatches
                ? def.source == Source::LowLatch || def.source == Source::HighLatch ||
                      def.source == Source::Clear
                : def.source == Source::Do && std::to_string(def.channel) == request.channel;
        if (written)
            device.forced[i] = true;
    }
}

} // namespace zarvell::bridge::sparkplug
