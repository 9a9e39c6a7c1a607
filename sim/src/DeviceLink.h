// SPDX-License-Identifier: MIT
// A symlink by which clients find the simulator's terminal device (e.g. the path a COM port name
// is mapped to). A stale one, left by a run that did not end cleanly, is replaced: one pointing at
// nothing, at the simulator's own new terminal, or at a terminal no process has open. Anything
// else already at the path is left alone and refused.
#ifndef DIOSIM_DEVICE_LINK_H
#define DIOSIM_DEVICE_LINK_H

#include <string>

namespace zarvell::sim {

bool makeDeviceLink(const std::string& path, const std::string& target, std::string* error);

// Removes the link only while it still points at target: someone may have replaced it since.
void removeDeviceLink(const std::string& path, const std::string& target);

} // namespace zarvell::sim

#endif
