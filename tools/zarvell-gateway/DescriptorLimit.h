// SPDX-License-Identifier: MIT
// The descriptors --max-clients needs against the process's limit: the soft limit is raised as
// far as the hard one allows; beyond that the gateway refuses to start rather than leave clients
// hanging in the listener's queue.
#ifndef ZARVELL_GATEWAY_DESCRIPTOR_LIMIT_H
#define ZARVELL_GATEWAY_DESCRIPTOR_LIMIT_H

#include <optional>
#include <string>

namespace zarvell::gateway {

// nullopt when the limit fits (after raising the soft limit if needed); else why not.
std::optional<std::string> fitDescriptorLimit(int maxClients);

} // namespace zarvell::gateway

#endif
