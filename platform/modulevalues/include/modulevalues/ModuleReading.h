// SPDX-License-Identifier: MIT
// The six values a read gives, as zarvell-io's read and watch and the bridge all fetch them. A
// block the unit's profile does not have (a module without latches) has no value: it is left out of
// the text and is null in JSON, and the rest is still read.
#ifndef ZARVELL_MODULEVALUES_MODULE_READING_H
#define ZARVELL_MODULEVALUES_MODULE_READING_H

#include "qelsdk/Module.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace modulevalues {

inline constexpr std::array<const char*, 6> kReadingNames{"DI",     "DO",      "DI_LOW",
                                                          "DO_LOW", "DI_HIGH", "DO_HIGH"};

struct ModuleReading {
    std::array<std::optional<std::uint32_t>, 6> values{}; // in the order of kReadingNames

    bool operator==(const ModuleReading&) const = default;
};

// nullopt with the reason in qelsdk::lastError().
std::optional<ModuleReading> readModule(qelsdk::Module& module, std::int32_t address, int totalDi,
                                        int totalDo);

// "DI 0x5\nDO 0x0\n..."
std::string readingText(const ModuleReading& reading);
// {"DI": 5, ...}; with a timestamp first when one is given.
std::string readingJson(const ModuleReading& reading, const std::string& timestamp = {});

} // namespace modulevalues

#endif
