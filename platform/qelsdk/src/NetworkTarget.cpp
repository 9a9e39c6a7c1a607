// SPDX-License-Identifier: MIT
#include "NetworkTarget.h"

#include "ErrorRecord.h"

#include <endpoint/Endpoint.h>
#include <profiles/NetworkDevice.h>

namespace qelsdk::detail {

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRtuTcp = "rtu+tcp://";
constexpr std::string_view kMbaps = "mbaps://";

} // namespace

std::string NetworkTarget::name() const {
    return endpoint::hostPort(host, port);
}

bool isNetworkDevice(std::string_view device) {
    return device.starts_with(kTcp) || device.starts_with(kRtuTcp) || isSecureDevice(device);
}

bool isSecureDevice(std::string_view device) {
    return device.starts_with(kMbaps);
}

Outcome<NetworkTarget> parseNetworkTarget(std::string_view device) {
    std::string why;
    const auto parsed = config::parseNetworkDevice(device, &why);
    if (!parsed)
        return failure(ErrorCode::InvalidConnectionString, "invalid network device " + why);
    NetworkTarget target;
    target.secure = parsed->scheme == config::NetworkDevice::Scheme::Mbaps;
    if (parsed->scheme == config::NetworkDevice::Scheme::RtuOverTcp)
        target.framing = NetworkTarget::Framing::Rtu;
    target.host = parsed->endpoint.host;
    target.port = parsed->endpoint.port;
    return target;
}

} // namespace qelsdk::detail
