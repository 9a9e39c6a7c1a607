// SPDX-License-Identifier: MIT
#include "RolesFile.h"

#include <mbaps/RoleExtension.h>
#include <protocol/FunctionCodes.h>
#include <profiles/TableFields.h>
#include <profiles/TomlFile.h>

#include <array>

namespace zarvell::gateway {

namespace {

using qelsdk::config::Failure;
using qelsdk::config::Result;
using qelsdk::config::detail::placeOf;
using qelsdk::config::detail::TableFields;
using qelsdk::config::detail::typeName;

constexpr std::array<std::uint8_t, 4> kReads = {1, 2, 3, 4};
constexpr std::array<std::uint8_t, 4> kWrites = {5, 6, 15, 16};

Failure at(const toml::node& node, std::string_view origin, const std::string& what) {
    return Failure{placeOf(node.source(), origin) + what};
}

// functions = [1, 2, "write", 23]
Result<std::set<std::uint8_t>> readFunctions(const toml::node& node, const std::string& name,
                                             std::string_view origin) {
    const toml::array* list = node.as_array();
    if (list == nullptr)
        return at(node, origin,
                  name + " must be a list of function codes, not " + std::string(typeName(node)));
    std::set<std::uint8_t> functions;
    for (const toml::node& each : *list) {
        if (const auto* word = each.as_string()) {
            const std::string& text = word->get();
            if (text == "read")
                functions.insert(kReads.begin(), kReads.end());
            else if (text == "write")
                functions.insert(kWrites.begin(), kWrites.end());
            else
                return at(each, origin,
                          std::string(name).append(" \"").append(text).append(
                              "\" is not \"read\", \"write\" nor a number"));
            continue;
        }
        const auto* number = each.as_integer();
        if (number == nullptr)
            return at(each, origin,
                      name + " holds " + std::string(typeName(each)) + ", not a function code");
        const std::int64_t code = number->get();
        if (code < 1 || code > 127)
            return at(each, origin,
                      name + " " + std::to_string(code) + " is not a function code 1-127");
        functions.insert(static_cast<std::uint8_t>(code));
    }
    if (functions.empty())
        return at(node, origin, name + " is empty: a role that may do nothing needs no table");
    return functions;
}

Result<std::set<int>> readUnits(const toml::node& node, const std::string& name,
                                std::string_view origin) {
    const toml::array* list = node.as_array();
    if (list == nullptr)
        return at(node, origin,
                  name + " must be a list of unit numbers, not " + std::string(typeName(node)));
    std::set<int> units;
    for (const toml::node& each : *list) {
        const auto* number = each.as_integer();
        if (number == nullptr)
            return at(each, origin,
                      name + " holds " + std::string(typeName(each)) + ", not a unit number");
        const std::int64_t unit = number->get();
        if (unit < 0 || unit > protocol::kMaxUnit)
            return at(each, origin,
                      name + " " + std::to_string(unit) + " is not a unit 0-" +
                          std::to_string(protocol::kMaxUnit) + " (0: broadcasts)");
        units.insert(static_cast<int>(unit));
    }
    if (units.empty())
        return at(node, origin, name + " is empty: leave units out for every unit");
    return units;
}

Result<RoleRights> readRole(const std::string& role, const toml::node& node,
                            std::string_view origin) {
    const std::string context = "[roles." + role + "]";
    const toml::table* table = node.as_table();
    if (table == nullptr)
        return at(node, origin,
                  context + " must be a table with functions, not " + std::string(typeName(node)));
    const TableFields fields(*table, origin, context);
    if (auto unknown = fields.unknownKey({"functions", "units"}))
        return *unknown;
    RoleRights rights;
    const toml::node* functions = table->get("functions");
    if (functions == nullptr)
        return fields.failAtTable("has no functions");
    auto codes = readFunctions(*functions, context + " functions", origin);
    if (!codes)
        return Failure{codes.error()};
    rights.functions = std::move(*codes);
    if (const toml::node* units = table->get("units")) {
        auto list = readUnits(*units, context + " units", origin);
        if (!list)
            return Failure{list.error()};
        rights.units = std::move(*list);
    }
    return rights;
}

} // namespace

Result<RolePolicy> parseRolesFile(std::string_view text, std::string_view origin) {
    const auto document = qelsdk::config::detail::parseToml(text, origin);
    if (!document)
        return Failure{document.error()};
    const TableFields top(*document, origin, "");
    if (auto unknown = top.unknownKey({"default-role", "roles"}))
        return *unknown;
    RolePolicy policy;
    const toml::node* roles = document->get("roles");
    if (roles == nullptr || roles->as_table() == nullptr || roles->as_table()->empty())
        return Failure{(roles ? placeOf(roles->source(), origin) : std::string(origin) + ": ") +
                       "no roles: give each role a table [roles.NAME] with its functions"};
    for (const auto& [key, node] : *roles->as_table()) {
        const std::string name(key.str());
        if (std::string why; !mbaps::validRoleName(name, &why))
            return Failure{placeOf(key.source(), origin)
                               .append("[roles.")
                               .append(name)
                               .append("]: ")
                               .append(why)};
        auto rights = readRole(name, node, origin);
        if (!rights)
            return Failure{rights.error()};
        policy.roles.emplace(name, std::move(*rights));
    }
    const auto fallback = top.string("default-role");
    if (!fallback)
        return Failure{fallback.error()};
    if (*fallback) {
        if (!policy.roles.contains(**fallback))
            return top.failAt("default-role",
                              "\"" + **fallback + "\" has no table [roles." + **fallback + "]");
        policy.defaultRole = **fallback;
    }
    return policy;
}

Result<RolePolicy> readRolesFile(const std::string& path) {
    const auto text = qelsdk::config::detail::readConfigText(path, "roles file");
    if (!text)
        return Failure{text.error()};
    return parseRolesFile(*text, path);
}

} // namespace zarvell::gateway
