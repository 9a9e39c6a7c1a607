// zarvell-io's command line.
#ifndef ZARVELL_IO_TOOL_OPTIONS_H
#define ZARVELL_IO_TOOL_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

namespace zarvellio {

enum class Command { Read, Clear, Write, Help };

struct ToolOptions {
    Command command = Command::Help;
    std::string port = "COM1:";
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    int address = 1; // as typed on the panel, without MODULE_ADDRESS_FLAG
    int totalDi = 8;
    int totalDo = 8;
    std::uint32_t writeValue = 0;
    bool json = false;
    bool trace = false;
};

// nullopt with *error set when the command line is not usable.
std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::string* error);

extern const char* const kUsage;

} // namespace zarvellio

#endif
