#include "ModuleReading.h"

#include <QELSDK.h>

#include <cstdio>

namespace zarvellio {

std::optional<ModuleReading> readModule(qelsdk::Module& module, std::int32_t address, int totalDi,
                                        int totalDo) {
    const auto values = module.readDio(address, totalDi, totalDo);
    if (!values)
        return std::nullopt;
    const auto low = module.readLatches(address, totalDi, totalDo, QEL_LATCH_LOW);
    if (!low)
        return std::nullopt;
    const auto high = module.readLatches(address, totalDi, totalDo, QEL_LATCH_HIGH);
    if (!high)
        return std::nullopt;
    return ModuleReading{{values->di, values->dout, low->di, low->dout, high->di, high->dout}};
}

std::string readingText(const ModuleReading& reading) {
    std::string text;
    char line[32];
    for (std::size_t i = 0; i < kReadingNames.size(); ++i) {
        std::snprintf(line, sizeof line, "%s 0x%x\n", kReadingNames[i], reading.values[i]);
        text += line;
    }
    return text;
}

std::string readingJson(const ModuleReading& reading, const std::string& timestamp) {
    std::string json = "{";
    if (!timestamp.empty())
        json += "\"timestamp\": \"" + timestamp + "\", ";
    for (std::size_t i = 0; i < kReadingNames.size(); ++i)
        json += std::string(i ? ", " : "") + "\"" + kReadingNames[i] +
                "\": " + std::to_string(reading.values[i]);
    return json + "}";
}

} // namespace zarvellio
