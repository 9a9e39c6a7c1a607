// SPDX-License-Identifier: MIT
// Which device a port name opens, and what decided it: the one rule the library follows when it
// opens a port and zarvell-io follows when it says which names lead to a device.
#ifndef QELSDK_PORT_DEVICE_H
#define QELSDK_PORT_DEVICE_H

#include "qelsdk/Export.h"

#include <optional>
#include <string>
#include <string_view>

namespace qelsdk {

enum class DeviceSource {
    Variable, // $QELSDK_COMn, for COM1: ... COM9:
    PortFile, // the port file's device for the name
    BuiltIn,  // devicePathFor()
};

struct PortDevice {
    std::optional<std::string> path; // nullopt: the name leads nowhere (recorded as the error)
    DeviceSource source = DeviceSource::BuiltIn;
};

// $QELSDK_COMn wins over the port file's device for the name (portFileDevice, when its entry has
// one), which wins over the name's built-in meaning.
QELSDK_CORE_API PortDevice deviceFor(std::string_view portName,
                                     const std::optional<std::string>& portFileDevice);

} // namespace qelsdk

#endif
