#include "PortNames.h"

#include "qelsdk/LineSettings.h"

#include <filesystem>

namespace zarvellio {

std::string canonicalDevice(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

std::vector<std::string> namesLeadingTo(const std::string& device) {
    const std::string target = canonicalDevice(device);
    std::vector<std::string> names;
    for (int n = 1; n <= 9; ++n) {
        const std::string name = "COM" + std::to_string(n) + ":";
        const auto path = qelsdk::devicePathFor(name);
        if (path && canonicalDevice(*path) == target)
            names.push_back(name);
    }
    return names;
}

} // namespace zarvellio
