// SPDX-License-Identifier: MIT
#include "SparkplugPayload.h"

#include "sparkplug/sparkplug_b.pb.h"

#include <limits>

namespace zarvell::bridge::sparkplug {

namespace {

using WireMetric = pb::Payload::Metric;

void put(const Metric& metric, WireMetric& out) {
    if (metric.name)
        out.set_name(*metric.name);
    if (metric.alias)
        out.set_alias(*metric.alias);
    if (metric.timestamp)
        out.set_timestamp(*metric.timestamp);
    if (metric.datatype)
        out.set_datatype(*metric.datatype);
    if (metric.isNull)
        out.set_is_null(true);
    const auto type = metric.datatype.value_or(metric.valueType);
    if (const auto* flag = std::get_if<bool>(&metric.value)) {
        out.set_boolean_value(*flag);
    } else if (const auto* number = std::get_if<std::uint64_t>(&metric.value)) {
        // The 8-, 16- and 32-bit types go in int_value, the 64-bit ones in long_value.
        if (type == static_cast<std::uint32_t>(DataType::UInt32) && *number <= 0xFFFFFFFFu)
            out.set_int_value(static_cast<std::uint32_t>(*number));
        else
            out.set_long_value(*number);
    } else if (const auto* real = std::get_if<double>(&metric.value)) {
        out.set_double_value(*real);
    } else if (const auto* text = std::get_if<std::string>(&metric.value)) {
        out.set_string_value(*text);
    }
}

Metric take(const WireMetric& in) {
    Metric metric;
    if (in.has_name())
        metric.name = in.name();
    if (in.has_alias())
        metric.alias = in.alias();
    if (in.has_timestamp())
        metric.timestamp = in.timestamp();
    if (in.has_datatype())
        metric.datatype = in.datatype();
    metric.isNull = in.is_null();
    switch (in.value_case()) {
    case WireMetric::kIntValue:
        metric.value = std::uint64_t{in.int_value()};
        break;
    case WireMetric::kLongValue:
        metric.value = std::uint64_t{in.long_value()};
        break;
    case WireMetric::kFloatValue:
        metric.value = double{in.float_value()};
        break;
    case WireMetric::kDoubleValue:
        metric.value = in.double_value();
        break;
    case WireMetric::kBooleanValue:
        metric.value = in.boolean_value();
        break;
    case WireMetric::kStringValue:
        metric.value = in.string_value();
        break;
    case WireMetric::kBytesValue:
        metric.value = Other{};
        break;
    case WireMetric::VALUE_NOT_SET:
        break;
    }
    return metric;
}

} // namespace

std::string encode(const Payload& payload) {
    pb::Payload wire;
    if (payload.timestamp)
        wire.set_timestamp(*payload.timestamp);
    if (payload.seq)
        wire.set_seq(*payload.seq);
    for (const Metric& metric : payload.metrics)
        put(metric, *wire.add_metrics());
    return wire.SerializeAsString();
}

std::optional<Payload> decode(std::string_view bytes, std::string* error) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        *error = "the payload is too large";
        return std::nullopt;
    }
    pb::Payload wire;
    if (!wire.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        *error = "the payload is not a Sparkplug B payload (it does not decode)";
        return std::nullopt;
    }
    Payload payload;
    if (wire.has_timestamp())
        payload.timestamp = wire.timestamp();
    if (wire.has_seq())
        payload.seq = wire.seq();
    payload.metrics.reserve(static_cast<std::size_t>(wire.metrics_size()));
    for (const WireMetric& metric : wire.metrics())
        payload.metrics.push_back(take(metric));
    return payload;
}

std::string dataTypeName(std::uint32_t type) {
    switch (type) {
    case 1:
        return "Int8";
    case 2:
        return "Int16";
    case 3:
        return "Int32";
    case 4:
        return "Int64";
    case 5:
        return "UInt8";
    case 6:
        return "UInt16";
    case 7:
        return "UInt32";
    case 8:
        return "UInt64";
    case 9:
        return "Float";
    case 10:
        return "Double";
    case 11:
        return "Boolean";
    case 12:
        return "String";
    case 13:
        return "DateTime";
    case 14:
        return "Text";
    default:
        return "type " + std::to_string(type);
    }
}

} // namespace zarvell::bridge::sparkplug
