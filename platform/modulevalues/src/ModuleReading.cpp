// SPDX-License-Identifier: MIT
#include "modulevalues/ModuleReading.h"

#include <QELSDK.h>

#include <cstdio>

namespace modulevalues {

namespace {

using qelsdk::config::Block;

// The blocks of one read: DI and DO values, then a latch type's DI and DO.
struct BlockPair {
    Block di;
    Block dout;
};

} // namespace

std::optional<ModuleReading> readModule(qelsdk::Module& module, std::int32_t address, int totalDi,
                                        int totalDo) {
    const std::optional<int> unit = qelsdk::Module::unitFromAddress(address);
    // An address the library refuses is refused by the first read, with its reason.
    const auto has = [&](Block block) {
        return !unit || module.profileFor(*unit).place(block).has_value();
    };
    constexpr BlockPair kPairs[] = {{Block::Di, Block::Do},
                                    {Block::DiLowLatch, Block::DoLowLatch},
                                    {Block::DiHighLatch, Block::DoHighLatch}};
    ModuleReading reading;
    for (std::size_t i = 0; i < 3; ++i) {
        const bool hasDi = has(kPairs[i].di);
        const bool hasDo = has(kPairs[i].dout);
        if (!hasDi && !hasDo)
            continue;
        const int di = hasDi ? totalDi : 0;
        const int dout = hasDo ? totalDo : 0;
        const auto values =
            i == 0 ? module.readDio(address, di, dout)
                   : module.readLatches(address, di, dout, i == 1 ? QEL_LATCH_LOW : QEL_LATCH_HIGH);
        if (!values)
            return std::nullopt;
        if (hasDi)
            reading.values[2 * i] = values->di;
        if (hasDo)
            reading.values[2 * i + 1] = values->dout;
    }
    return reading;
}

std::string readingText(const ModuleReading& reading) {
    std::string text;
    char line[32];
    for (std::size_t i = 0; i < kReadingNames.size(); ++i) {
        if (!reading.values[i])
            continue;
        (void)std::snprintf(line, sizeof line, "%s 0x%x\n", kReadingNames[i], *reading.values[i]);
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
                "\": " + (reading.values[i] ? std::to_string(*reading.values[i]) : "null");
    return json + "}";
}

} // namespace modulevalues
