// SPDX-License-Identifier: MIT
#include "qelsdk/PortDevice.h"

#include "ErrorRecord.h"
#include "NetworkTarget.h"
#include "profiles/PortResolver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace qelsdk {

namespace {

// 1-9 for "COMn" or "COMn:" in any case, else 0.
int comNumber(std::string_view name) {
    if (name.size() == 5 && name.back() == ':')
        name.remove_suffix(1);
    if (name.size() != 4)
        return 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    if (name[3] < '1' || name[3] > '9')
        return 0;
    return name[3] - '0';
}

// $QELSDK_COMn for COM1: ... COM9: when set and not empty.
std::optional<std::string> comVariableFor(std::string_view portName) {
    const int n = comNumber(portName);
    if (n == 0)
        return std::nullopt;
    const std::string variable = "QELSDK_COM" + std::to_string(n);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the library never changes the environment
    if (const char* mapped = std::getenv(variable.c_str()); mapped && *mapped)
        return std::string(mapped);
    return std::nullopt;
}

bool climbsOut(std::string_view relative) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = relative.find('/', start);
        if (relative.substr(start, at == std::string_view::npos ? at : at - start) == "..")
            return true;
        if (at == std::string_view::npos)
            return false;
        start = at + 1;
    }
}

bool invalid(std::string_view portName, const std::string& why) {
    return detail::fail(ErrorCode::InvalidConnectionString,
                        why + " (connection string \"" + std::string(portName) + "\")");
}

// An mbaps:// device typed as it is takes its certificate, key and CA from the port file's table
// with that device.
std::optional<detail::PortTarget> secureTargetFor(const std::string& device) {
    // A malformed address is said as such, before any file is looked at.
    if (!detail::recorded(detail::parseNetworkTarget(device)))
        return std::nullopt;
    auto file = config::findPortFile();
    if (!file) {
        detail::fail(ErrorCode::PortFileError, file.error());
        return std::nullopt;
    }
    if (*file)
        for (const config::PortEntry& entry : (*file)->entries())
            if (entry.device == device && entry.tls)
                return detail::PortTarget{device, entry.line, entry.tls, {}, {}};
    detail::fail(ErrorCode::InvalidConnectionString,
                 device +
                     " needs a certificate, its key and the gateway's CA: give the port file "
                     "a table with device = \"" +
                     device + "\" and cert, key and ca (or type that table's name)");
    return std::nullopt;
}

} // namespace

PortDevice deviceFor(std::string_view portName, const std::optional<std::string>& portFileDevice) {
    if (auto variable = comVariableFor(portName))
        return {std::move(variable), DeviceSource::Variable};
    if (portFileDevice)
        return {portFileDevice, DeviceSource::PortFile};
    return {devicePathFor(portName), DeviceSource::BuiltIn};
}

std::optional<std::string> devicePathFor(std::string_view portName) {
    if (portName.empty()) {
        detail::fail(ErrorCode::InvalidConnectionString, "no port given (such as COM1:)");
        return std::nullopt;
    }
    // A NUL would end the path where the system takes it, naming another device than the one
    // checked; other controls hide what is named.
    if (std::any_of(portName.begin(), portName.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        invalid(portName, "the port name holds a control character");
        return std::nullopt;
    }
    if (const int n = comNumber(portName)) {
        if (auto mapped = comVariableFor(portName))
            return mapped;
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    if (portName.front() == '/' || detail::isNetworkDevice(portName))
        return std::string(portName);
    if (climbsOut(portName)) {
        detail::fail(ErrorCode::InvalidConnectionString,
                     "port name \"" + std::string(portName) + "\" leaves /dev");
        return std::nullopt;
    }
    return "/dev/" + std::string(portName);
}

namespace detail {

std::optional<PortTarget> portTargetFor(std::string_view portName) {
    const std::string name(portName);
    if (isSecureDevice(name))
        return secureTargetFor(name);
    if (isNetworkDevice(name))
        return PortTarget{name, {}, {}, {}, {}};
    auto port = config::resolvePort(name);
    if (!port) {
        fail(ErrorCode::PortFileError, port.error());
        return std::nullopt;
    }
    PortTarget target{
        {}, port->line, port->tls, std::move(port->portProfile), std::move(port->unitProfiles)};
    auto device = deviceFor(name, port->device);
    if (!device.path)
        return std::nullopt;
    target.device = std::move(*device.path);
    return target;
}

} // namespace detail

} // namespace qelsdk
