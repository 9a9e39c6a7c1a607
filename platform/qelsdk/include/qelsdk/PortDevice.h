// SPDX-License-Identifier: MIT
// Where a port name leads, in one place. A network address (tcp://, rtu+tcp://) stands as it is;
// an mbaps:// address takes its TLS files from the port file's table with that device. Any other
// name takes the line and profiles of the port file's table for it (COMn or an alias, any case,
// colon optional), and its device from the first of: $QELSDK_COMn for COM1: ... COM9:, that
// table's device, the name's built-in one (COMn is /dev/ttyS<n-1>, an absolute path stands, any
// other name is under /dev). The library follows it when it opens a port; zarvell-io and the
// bridge follow it when they say which device a name leads to.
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
