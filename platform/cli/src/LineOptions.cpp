// SPDX-License-Identifier: MIT
#include "cli/LineOptions.h"

#include <protocol/BaudRates.h>

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <functional>

namespace cli {

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::optional<int> decimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An option whose text is read once, by a CLI11 check (which sees every value given, before
// CLI11 counts them); store gets what was read.
template <typename T>
CLI::Option* addRead(CLI::App& app, const std::string& name,
                     std::optional<T> (*read)(std::string_view, std::string*),
                     std::function<void(T)> store, const std::string& help) {
    return app
        .add_option_function<std::string>(
            name, [](const std::string&) {}, help)
        ->check(CLI::Validator(
            [read, store = std::move(store)](std::string& text) {
                std::string why;
                if (const auto value = read(text, &why))
                    store(*value);
                return why;
            },
            ""));
}

} // namespace

std::string standardBaudList() {
    std::string list;
    for (const protocol::BaudRate& rate : protocol::kStandardBauds)
        list += (list.empty() ? "" : ", ") + std::to_string(rate.baud);
    return list;
}

std::optional<int> readBaud(std::string_view text, std::string* why) {
    if (const auto value = decimal(text); value && protocol::isStandardBaud(*value))
        return value;
    *why = "unsupported rate " + quoted(text) + "; the standard rates are " + standardBaudList();
    return std::nullopt;
}

std::optional<char> readParity(std::string_view text, std::string* why) {
    if (text.size() == 1 && std::string_view("NEOneo").find(text.front()) != std::string::npos)
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    *why = "wants N, E or O, not " + quoted(text);
    return std::nullopt;
}

std::optional<int> readDataBits(std::string_view text, std::string* why) {
    if (decimal(text) == protocol::kDataBits)
        return protocol::kDataBits;
    *why = text == "7" ? "Modbus RTU needs 8 data bits (7 are a Modbus ASCII format)"
                       : "wants 8, not " + quoted(text);
    return std::nullopt;
}

std::optional<int> readStopBits(std::string_view text, std::string* why) {
    if (const auto value = decimal(text); value && protocol::validStopBits(*value))
        return value;
    *why = "wants a number 1-2, not " + quoted(text);
    return std::nullopt;
}

void addLineOptions(CLI::App& app, LineOptions& options, unsigned which, const std::string& group) {
    if ((which & kBaud) != 0)
        addRead<int>(
            app, "--baud", readBaud,
            [&options](int baud) {
                options.baud = baud;
                options.baudGiven = true;
            },
            "one of " + standardBaudList() + " (default 9600)")
            ->type_name("N")
            ->group(group);
    if ((which & kParity) != 0)
        addRead<char>(
            app, "--parity", readParity,
            [&options](char parity) {
                options.parity = parity;
                options.parityGiven = true;
            },
            "N, E or O (default: the port file's, else N)")
            ->type_name("N|E|O")
            ->group(group);
    if ((which & kDataBits) != 0)
        addRead<int>(
            app, "--data-bits", readDataBits,
            [&options](int bits) {
                options.dataBits = bits;
                options.dataBitsGiven = true;
            },
            "8, as Modbus RTU needs")
            ->type_name("N")
            ->group(group);
    if ((which & kStopBits) != 0)
        addRead<int>(
            app, "--stop-bits", readStopBits,
            [&options](int stopBits) {
                options.stopBits = stopBits;
                options.stopBitsGiven = true;
            },
            "1 or 2 (default: the port file's, else 1)")
            ->type_name("N")
            ->group(group);
}

} // namespace cli
