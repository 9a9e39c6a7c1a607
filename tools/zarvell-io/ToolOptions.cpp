/*
 * Turns the argument list into a checked ToolOptions, or into nullopt with a message in *error.
 * One pass over the arguments stores each option as it is met and sets the other words aside, so
 * options may stand before or after the command. After the pass the first of those words picks the
 * command, their number is checked, and the hexadecimal value of a write is read. The first
 * mistake ends the parse, and --help ends it at once with success.
 */
#include "ToolOptions.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace zarvellio {

const char* const kUsage = R"(usage: zarvell-io [options] read [--json]
       zarvell-io [options] clear
       zarvell-io [options] write HEX

Works a DIO module on a serial line (Modbus RTU) through the Zarvell module I/O library.

commands:
  read         print DI, DO, DI_LOW, DO_LOW, DI_HIGH and DO_HIGH, one per line as 0x..
  clear        clear the module's high and low latches
  write HEX    set the outputs (bit i is DO channel i; bits above --do are ignored)

options:
  --port NAME        COM1: ... COM9: ($QELSDK_COMn, else /dev/ttyS0 ... /dev/ttyS8), a name
                     under /dev (ttyUSB0) or an absolute path (default COM1:)
  --baud N           1200 ... 115200, 230400, 460800, 921600 (default 9600)
  --parity N|E|O     (default N)
  --data-bits 7|8    (default 8)
  --stop-bits 1|2    (default 1)
  --address N        module address as typed on the panel, 1-247 (default 1)
  --di N, --do N     channel totals, 0-32 each (default 8)
  --json             read: print one JSON object instead
  --trace            show every frame on standard error (as QELSDK_TRACE=1 does)
  --help             this text

Options take their value as "--baud 19200" or "--baud=19200".
exit status: 0 done, 1 the port or the module failed (reason on standard error), 2 usage error.
)";

namespace {

// The whole text must be a number: from_chars stops at the first character it cannot use, so "12x"
// leaves ptr short of end and gives nullopt, and a number too big for long long does so through
// ec. A minus sign gets through, so callers check the lower bound.
std::optional<long long> parseNumber(std::string_view text, int base) {
    // from_chars takes no 0x prefix even in base 16, so it is cut off first; a bare "0x" is then
    // empty and refused below.
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X")))
        text.remove_prefix(2);
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

// into changes only on success. The bounds are ints and are compared in long long, so the cast
// cannot lose anything.
bool setInt(std::string_view name, std::string_view text, int low, int high, int& into,
            std::string* error) {
    const auto value = parseNumber(text, 10);
    if (!value || *value < low || *value > high) {
        *error = std::string(name) + " wants a number " + std::to_string(low) + "-" +
                 std::to_string(high) + ", not \"" + std::string(text) + "\"";
        return false;
    }
    into = static_cast<int>(*value);
    return true;
}

} // namespace

std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::string* error) {
    ToolOptions options;
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A single dash does not make an option: "-1" counts as a word.
        if (!arg.starts_with("--")) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--help") {
            options.command = Command::Help;
            return options;
        }
        // Flags match only the bare word, so "--json=1" goes on to the split below and ends as an
        // unknown option.
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        if (arg == "--trace") {
            options.trace = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        // The first '=' splits, so "--port=/dev/a=b" keeps "/dev/a=b" as its value.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= argc) {
                *error = std::string(arg) + " wants a value";
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, so "--port --json" names a port
            // "--json"; ++i keeps the loop from reading it again.
            value = argv[++i];
        }
        bool ok = true;
        if (name == "--port") {
            options.port = std::string(value);
            ok = !value.empty();
            if (!ok)
                *error = "--port wants a name";
        } else if (name == "--baud") {
            // Any positive number here; the library says which rates the driver has.
            ok = setInt(name, value, 1, 1 << 30, options.baud, error);
        } else if (name == "--parity") {
            ok = value == "N" || value == "E" || value == "O" || value == "n" || value == "e" ||
                 value == "o";
            // Clearing bit 0x20 makes an ASCII letter upper case: 'n' is 0x6E and becomes 0x4E,
            // 'N'.
            if (ok)
                options.parity = static_cast<char>(value[0] & ~0x20);
            else
                *error = "--parity wants N, E or O";
        } else if (name == "--data-bits") {
            ok = setInt(name, value, 7, 8, options.dataBits, error);
        } else if (name == "--stop-bits") {
            ok = setInt(name, value, 1, 2, options.stopBits, error);
        } else if (name == "--address") {
            ok = setInt(name, value, 1, 247, options.address, error);
        } else if (name == "--di") {
            ok = setInt(name, value, 0, 32, options.totalDi, error);
        } else if (name == "--do") {
            ok = setInt(name, value, 0, 32, options.totalDo, error);
        } else {
            *error = "unknown option " + std::string(name);
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    if (words.empty()) {
        *error = "no command (read, clear or write HEX)";
        return std::nullopt;
    }
    const std::string_view command = words[0];
    // The command itself is counted. An unknown command gets 1 here too, but is reported before
    // the count is compared.
    const std::size_t expectedWords = command == "write" ? 2 : 1;
    if (command == "read")
        options.command = Command::Read;
    else if (command == "clear")
        options.command = Command::Clear;
    else if (command == "write")
        options.command = Command::Write;
    else {
        *error = "unknown command \"" + std::string(command) + "\"";
        return std::nullopt;
    }
    if (words.size() != expectedWords) {
        *error = command == "write" ? "write wants one HEX value" : "unexpected arguments";
        return std::nullopt;
    }
    if (options.command == Command::Write) {
        const auto value = parseNumber(words[1], 16);
        // The value is still a long long here, so 0x100000000 and -1 are refused before the cast
        // could wrap them.
        if (!value || *value < 0 || *value > 0xFFFFFFFFLL) {
            *error = "write wants a hexadecimal value of at most 32 bits, not \"" +
                     std::string(words[1]) + "\"";
            return std::nullopt;
        }
        options.writeValue = static_cast<std::uint32_t>(*value);
    }
    return options;
}

} // namespace zarvellio
