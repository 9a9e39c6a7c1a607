// The names the library takes that lead to a device: COM1: ... COM9: through $QELSDK_COMn or the
// built-in /dev/ttyS(n-1).
#ifndef ZARVELL_IO_PORT_NAMES_H
#define ZARVELL_IO_PORT_NAMES_H

#include <string>
#include <vector>

namespace zarvellio {

std::vector<std::string> namesLeadingTo(const std::string& device);

// The device a path ends at, links followed; the path itself when it leads nowhere.
std::string canonicalDevice(const std::string& path);

} // namespace zarvellio

#endif
