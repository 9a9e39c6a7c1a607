// SPDX-License-Identifier: MIT
#include "NamesForDevice.h"

#include "qelsdk/PortDevice.h"

#include <filesystem>

namespace zarvell::io {

namespace {

struct Destination {
    std::optional<std::string> path;
    std::string via;
};

// Where COMn leads, and what says so.
Destination comPort(int n, const std::optional<qelsdk::config::PortFile>& portFile) {
    const std::string name = "COM" + std::to_string(n) + ":";
    std::optional<std::string> portFileDevice;
    if (portFile)
        if (const auto entry = portFile->lookup(name))
            portFileDevice = entry->device;
    qelsdk::PortDevice device = qelsdk::deviceFor(name, portFileDevice);
    switch (device.source) {
    case qelsdk::DeviceSource::Variable:
        return {std::move(device.path), "QELSDK_COM" + std::to_string(n)};
    case qelsdk::DeviceSource::PortFile:
        return {std::move(device.path), "port file " + portFile->origin()};
    case qelsdk::DeviceSource::BuiltIn:
        break;
    }
    return {std::move(device.path), "built-in"};
}

// COM1 ... COM9 in any case, as the port file writes them (without the colon).
bool isComName(const std::string& name) {
    return name.size() == 4 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' &&
           (name[2] | 0x20) == 'm' && name[3] >= '1' && name[3] <= '9';
}

// "8E1": the port file's parity and stop bits for the name, 8N1 where it has none.
std::string formatOf(const std::string& name,
                     const std::optional<qelsdk::config::PortFile>& portFile) {
    std::optional<qelsdk::config::PortEntry> entry;
    if (portFile)
        entry = portFile->lookup(name);
    const char parity = entry && entry->line.parity ? *entry->line.parity : 'N';
    const int stopBits = entry && entry->line.stopBits ? *entry->line.stopBits : 1;
    return "8" + std::string(1, parity) + std::to_string(stopBits);
}

} // namespace

std::string canonicalDevice(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::vector<PortName> namesLeadingTo(const std::string& device,
                                     const std::optional<qelsdk::config::PortFile>& portFile) {
    const std::string target = canonicalDevice(device);
    std::vector<PortName> names;
    for (int n = 1; n <= 9; ++n) {
        const Destination destination = comPort(n, portFile);
        if (destination.path && canonicalDevice(*destination.path) == target)
            names.push_back({"COM" + std::to_string(n) + ":", destination.via,
                             formatOf("COM" + std::to_string(n), portFile)});
    }
    if (!portFile)
        return names;
    for (const qelsdk::config::PortEntry& entry : portFile->entries()) {
        if (isComName(entry.name))
            continue; // taken above, where QELSDK_COMn can win over it
        // An alias without a device keeps the name's usual meaning, a node under /dev.
        const auto path = qelsdk::deviceFor(entry.name, entry.device).path;
        if (path && canonicalDevice(*path) == target)
            names.push_back(
                {entry.name, "port file " + portFile->origin(), formatOf(entry.name, portFile)});
    }
    return names;
}

} // namespace zarvell::io
