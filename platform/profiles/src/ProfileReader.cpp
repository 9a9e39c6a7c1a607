// SPDX-License-Identifier: MIT
// Module profiles from TOML: every key checked, every address kept inside the data model.
#include "profiles/Profile.h"

#include "profiles/TableFields.h"
#include "profiles/TomlFile.h"

namespace qelsdk::config {

namespace {

using detail::TableFields;

constexpr std::string_view kClearKey = "clear";

std::string bracketed(std::string_view key) {
    return "[" + std::string(key) + "]";
}

const std::initializer_list<detail::Choice<Table>> kAnyTable = {
    {"coils", Table::Coils},
    {"discrete-inputs", Table::DiscreteInputs},
    {"input-registers", Table::InputRegisters},
    {"holding-registers", Table::HoldingRegisters},
};

const std::initializer_list<detail::Choice<Table>> kWritableTable = {
    {"coils", Table::Coils},
    {"holding-registers", Table::HoldingRegisters},
};

// A block's table as a TOML table of its own, or why it is not one.
Result<const toml::table*> subTable(const toml::table& top, std::string_view key,
                                    std::string_view origin) {
    const toml::node* node = top.get(key);
    if (node == nullptr)
        return static_cast<const toml::table*>(nullptr);
    if (const toml::table* table = node->as_table())
        return table;
    return Failure{detail::placeOf(node->source(), origin) + std::string(key) +
                   " must be a table (" + bracketed(key) + " with table and start), not " +
                   std::string(detail::typeName(*node))};
}

struct TableAndStart {
    Table table;
    std::uint16_t start;
};

Result<TableAndStart> readTableAndStart(const TableFields& fields, bool writable) {
    const auto table = fields.choice("table", writable ? kWritableTable : kAnyTable);
    if (!table)
        return Failure{table.error()};
    if (!*table)
        return fields.failAtTable("has no table");
    const auto start = fields.integer("start", 0, kLastAddress);
    if (!start)
        return Failure{start.error()};
    if (!*start)
        return fields.failAtTable("has no start");
    // Every block must have room for the most channels a module can have.
    const std::int64_t last = **start + addressCount(**table, kMaxChannels) - 1;
    if (last > kLastAddress)
        return fields.failAt(
            "start", std::to_string(**start) + ": " + std::to_string(kMaxChannels) +
                         " channels in " + std::string(tableName(**table)) + " reach address " +
                         std::to_string(last) + ", past " + std::to_string(kLastAddress));
    return TableAndStart{**table, static_cast<std::uint16_t>(**start)};
}

Result<std::optional<BlockPlace>> readBlock(const toml::table& top, Block block,
                                            std::string_view origin) {
    const std::string_view key = blockKey(block);
    const auto table = subTable(top, key, origin);
    if (!table)
        return Failure{table.error()};
    if (*table == nullptr)
        return std::optional<BlockPlace>{};
    const TableFields fields(**table, origin, bracketed(key));
    if (auto unknown = fields.unknownKey({"table", "start"}))
        return *unknown;
    // DO is the block the panel writes.
    const auto place = readTableAndStart(fields, block == Block::Do);
    if (!place)
        return Failure{place.error()};
    return std::optional<BlockPlace>{BlockPlace{place->table, place->start}};
}

Result<std::optional<ClearWrite>> readClear(const toml::table& top, std::string_view origin) {
    const auto table = subTable(top, kClearKey, origin);
    if (!table)
        return Failure{table.error()};
    if (*table == nullptr)
        return std::optional<ClearWrite>{};
    const TableFields fields(**table, origin, bracketed(kClearKey));
    if (auto unknown = fields.unknownKey({"table", "start", "value"}))
        return *unknown;
    const auto place = readTableAndStart(fields, true);
    if (!place)
        return Failure{place.error()};
    const bool coil = place->table == Table::Coils;
    const auto value = fields.integer("value", 0, 65535);
    if (!value)
        return Failure{value.error()};
    if (coil && *value && **value > 1)
        return fields.failAt("value",
                             std::to_string(**value) + " for a coil is neither 1 (ON) nor 0 (OFF)");
    const auto written = static_cast<std::uint16_t>(value->value_or(1));
    return std::optional<ClearWrite>{ClearWrite{place->table, place->start, written}};
}

Result<std::string> readName(const TableFields& fields, std::string_view origin) {
    const auto name = fields.string("name");
    if (!name)
        return Failure{name.error()};
    if (!*name)
        return std::filesystem::path(origin).stem().string();
    if (!isProfileName(**name))
        return fields.failAt("name",
                             "\"" + **name + "\" may hold only letters, digits, '-' and '_'");
    return **name;
}

} // namespace

Result<Profile> parseProfile(std::string_view text, std::string_view origin) {
    const auto document = detail::parseToml(text, origin);
    if (!document)
        return Failure{document.error()};
    const TableFields fields(*document, origin, "");
    if (auto unknown =
            fields.unknownKey({"name", "span-reads", "di", "do", "di-low-latch", "do-low-latch",
                               "di-high-latch", "do-high-latch", kClearKey}))
        return *unknown;

    Profile profile;
    profile.origin = std::string(origin);
    const auto name = readName(fields, origin);
    if (!name)
        return Failure{name.error()};
    profile.name = *name;
    const auto span = fields.boolean("span-reads");
    if (!span)
        return Failure{span.error()};
    profile.spanReads = span->value_or(false);
    for (Block block : kBlocks) {
        auto place = readBlock(*document, block, origin);
        if (!place)
            return Failure{place.error()};
        profile.place(block) = *place;
    }
    auto clear = readClear(*document, origin);
    if (!clear)
        return Failure{clear.error()};
    profile.clear = *clear;
    // Every module has inputs or outputs; a profile with neither is an empty or a wrong file.
    if (!profile.place(Block::Di) && !profile.place(Block::Do))
        return fields.failAtTable("the file has neither [di] nor [do]: not a module profile");
    return profile;
}

Result<Profile> readProfileFile(const std::filesystem::path& path) {
    const auto text = detail::readConfigText(path, "profile");
    if (!text)
        return Failure{text.error()};
    return parseProfile(*text, path.string());
}

} // namespace qelsdk::config
