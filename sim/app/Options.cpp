#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include <protocol/BaudRates.h>

namespace diosim {

std::optional<long> parseDecimal(const std::string& text, long min, long max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> parseHex32(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

std::string usage(const std::string& program) {
    return "Usage: " + program + R"( [options]
A simulated DIO module: a Modbus RTU slave on a pseudo-terminal. Prints the terminal's path on one
line when ready, then takes commands on standard input: di HEX, state, clear, quit.

  --unit N             unit id it answers, 1-247 (default 1)
  --baud N             baud rate of its line (default 9600)
  --parity N|E|O       parity (default N)
  --data-bits 7|8      data bits (default 8)
  --stop-bits 1|2      stop bits (default 1)
  --di N               DI channels, 0-32 (default 8)
  --do N               DO channels, 0-32 (default 8)
  --inputs MODE        loopback (DI follows DO, the default) or fixed:HEX
  --link PATH          make PATH a symlink to the terminal (removed on exit)
  --pace               take as long as the configured line would
  --quiet              no messages but errors
  --trace              frames in hex on standard error
  --help               this text
)";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
    Options o;
    Config& c = o.config;
    auto fail = [&](const std::string& why) -> std::optional<Options> {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    auto number = [](long min, long max, int* out) {
        return [=](const std::string& v) {
            const auto n = parseDecimal(v, min, max);
            if (n) {
                *out = static_cast<int>(*n);
            }
            return n.has_value();
        };
    };
    using Setter = std::function<bool(const std::string&)>;
    const std::map<std::string, std::pair<Setter, std::string>> valued{
        {"--unit", {number(1, 247, &c.unit), "1-247"}},
        {"--baud", {number(1, 4'000'000, &c.baud), "a baud rate"}},
        {"--data-bits", {number(7, 8, &c.dataBits), "7 or 8"}},
        {"--stop-bits", {number(1, 2, &c.stopBits), "1 or 2"}},
        {"--di", {number(0, 32, &c.diChannels), "0-32"}},
        {"--do", {number(0, 32, &c.doChannels), "0-32"}},
        {"--parity",
         {[&](const std::string& v) {
              if (v != "N" && v != "E" && v != "O") {
                  return false;
              }
              c.parity = v[0];
              return true;
          },
          "N, E or O"}},
        {"--link",
         {[&](const std::string& v) {
              c.linkPath = v;
              return !v.empty();
          },
          "a path"}},
        {"--inputs",
         {[&](const std::string& v) {
              if (v == "loopback") {
                  c.inputs = InputMode::Loopback;
                  return true;
              }
              const std::string prefix = "fixed:";
              if (v.rfind(prefix, 0) != 0) {
                  return false;
              }
              const auto bits = parseHex32(v.substr(prefix.size()));
              if (bits) {
                  c.inputs = InputMode::Fixed;
                  c.fixedInputs = *bits;
              }
              return bits.has_value();
          },
          "loopback or fixed:HEX"}},
    };
    const std::map<std::string, bool*> flags{
        {"--pace", &c.pace}, {"--quiet", &o.quiet}, {"--trace", &o.trace}, {"--help", &o.help}};

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            if (value) {
                return fail(name + " takes no value");
            }
            *flag->second = true;
            continue;
        }
        const auto option = valued.find(name);
        if (option == valued.end()) {
            return fail("unknown option " + name);
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return fail(name + " needs a value (" + option->second.second + ")");
            }
            value = args[++i];
        }
        if (!option->second.first(*value)) {
            return fail("bad value '" + *value + "' for " + name + " (" + option->second.second +
                        ")");
        }
    }
    if (!protocol::isStandardBaud(c.baud)) {
        return fail("unsupported baud rate " + std::to_string(c.baud));
    }
    return o;
}

} // namespace diosim
