// SPDX-License-Identifier: MIT
// The port file and profile readers, given any text a file may hold: each text ends in a value or
// a message, never in a crash or a run out of stack, and the message, escaped as it is written,
// holds no control character.
//
// Input: byte 0 picks the reader (even: port file, odd: profile); the rest is the file's text.
#include "profiles/TerminalText.h"
#include "profiles/PortFile.h"
#include "profiles/Profile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void checkWritable(const std::string& message) {
    for (const char c : qelsdk::terminalText(message))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr std::string_view origin = "/etc/qelsdk/ports.toml";
    if (data[0] % 2 == 0) {
        const auto file = qelsdk::config::PortFile::parse(text, origin);
        if (!file) {
            checkWritable(file.error());
            return 0;
        }
        // Whatever was accepted names no path with a control character in it.
        for (const auto& entry : file->entries())
            if (entry.device)
                for (const char c : *entry.device)
                    if (static_cast<unsigned char>(c) < 0x20)
                        __builtin_trap();
    } else if (const auto profile = qelsdk::config::parseProfile(text, origin); !profile) {
        checkWritable(profile.error());
    }
    return 0;
}
