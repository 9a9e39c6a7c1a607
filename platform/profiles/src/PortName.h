// SPDX-License-Identifier: MIT
// Port names as the port file and the panel write them: compared in any case, with the ':' a
// panel puts after COMn left out.
#ifndef QELSDK_CONFIG_PORT_NAME_H
#define QELSDK_CONFIG_PORT_NAME_H

#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::config::detail {

// Why a table name cannot be a port name, or nullopt when it can.
std::optional<std::string> invalidPortName(std::string_view name);

// "COM1:" and "com1" are the same port.
bool samePortName(std::string_view a, std::string_view b);
// The form in which two names that are the same port are equal: lower case, without the colon.
std::string comparedPortName(std::string_view name);

} // namespace qelsdk::config::detail

#endif
