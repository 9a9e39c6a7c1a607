// SPDX-License-Identifier: MIT
// Where a port name leads, in one place: a network address (tcp://, rtu+tcp://, mbaps://) stands
// as it is; COM1: ... COM9: take $QELSDK_COMn when it is set; a name the port file has a table
// for (COMn or an alias, any case, colon optional) takes that table's device, line and profiles;
// what is left is the name's built-in device (COMn is /dev/ttySn-1, an absolute path stands, any
// other name is under /dev). The library follows it when it opens a port, and zarvell-io when it
// says which names lead to a device.
#ifndef QELSDK_PORT_DEVICE_H
#define QELSDK_PORT_DEVICE_H

#include "qelsdk/Export.h"
#include "profiles/PortFile.h"
#include "profiles/Profile.h"

#include <map>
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

// The name's built-in meaning: COM1: ... COM9: (any case, colon optional) map to $QELSDK_COMn or
// /dev/ttyS0 ... /dev/ttyS8; an absolute path or a network address stands as it is; any other
// name is taken under /dev. An empty name, a control character or a relative name with a ".."
// component is refused (nullopt, recorded as an invalid connection string).
QELSDK_CORE_API std::optional<std::string> devicePathFor(std::string_view portName);

namespace detail {

// All that a port name leads to when a session opens it.
struct PortTarget {
    std::string device; // a device path or a network address
    config::LineOptions options;
    std::optional<config::TlsFiles> tls;
    config::Profile profile; // for every unit without one of its own
    std::map<int, config::Profile> unitProfiles;
};

// Reads the port file (again at each call, so that an edit is seen at the next open) and every
// profile the port needs; nullopt with the reason recorded when the name leads nowhere.
std::optional<PortTarget> portTargetFor(std::string_view portName);

} // namespace detail

} // namespace qelsdk

#endif
