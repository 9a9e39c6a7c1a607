// SPDX-License-Identifier: MIT
#include "PortName.h"

#include <cctype>

namespace qelsdk::config::detail {

namespace {

std::string_view withoutColon(std::string_view name) {
    if (!name.empty() && name.back() == ':')
        name.remove_suffix(1);
    return name;
}

} // namespace

std::optional<std::string> invalidPortName(std::string_view name) {
    if (name.empty())
        return "is empty";
    if (name.back() == ':')
        return "ends in ':'; write it without, [" + std::string(withoutColon(name)) +
               "] serves both";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A connection string ends the port name at a comma; blanks and control characters
        // cannot be told apart in the port box.
        if (c == ',' || std::isspace(byte) || std::iscntrl(byte))
            return std::string("holds a comma, a blank or a control character");
    }
    return std::nullopt;
}

std::string comparedPortName(std::string_view name) {
    std::string compared(withoutColon(name));
    for (char& c : compared)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return compared;
}

bool samePortName(std::string_view a, std::string_view b) {
    a = withoutColon(a);
    b = withoutColon(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace qelsdk::config::detail
