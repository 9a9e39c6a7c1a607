// SPDX-License-Identifier: MIT
// What a COMn port name's environment variable says, for the rule that it wins over the port
// file's device.
#ifndef QELSDK_PORT_NAMES_H
#define QELSDK_PORT_NAMES_H

#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::detail {

// $QELSDK_COMn for COM1: ... COM9: (any case, colon optional) when set and not empty.
std::optional<std::string> comVariableFor(std::string_view portName);

} // namespace qelsdk::detail

#endif
