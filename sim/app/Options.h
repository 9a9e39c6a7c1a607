// SPDX-License-Identifier: MIT
// dio-module-sim's command line.
#ifndef DIOSIM_OPTIONS_H
#define DIOSIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <diosim/Simulator.h>

namespace zarvell::sim {

struct Options {
    Config config;
    bool quiet = false;
    bool trace = false;
    bool help = false;
};

// args without the program name. Accepts "--name value" and "--name=value". On a bad option,
// nothing, with why (naming what is allowed) in *error: a usage error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);

std::string usage(const std::string& program);

// A 32-bit value in hexadecimal, the whole text, with an optional 0x.
std::optional<std::uint32_t> parseHex32(const std::string& text);

} // namespace zarvell::sim

#endif
