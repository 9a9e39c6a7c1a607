// SPDX-License-Identifier: MIT
#include "qelsdk/PortDevice.h"

#include "PortNames.h"
#include "qelsdk/LineSettings.h"

namespace qelsdk {

PortDevice deviceFor(std::string_view portName, const std::optional<std::string>& portFileDevice) {
    if (auto variable = detail::comVariableFor(portName))
        return {std::move(variable), DeviceSource::Variable};
    if (portFileDevice)
        return {portFileDevice, DeviceSource::PortFile};
    return {devicePathFor(portName), DeviceSource::BuiltIn};
}

} // namespace qelsdk
