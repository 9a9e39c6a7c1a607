// SPDX-License-Identifier: MIT
// A module profile: where one kind of module keeps its values in the Modbus data model, as data.
// Addresses are 0-based PDU addresses. A block that is absent means the module does not have it.
//
// Profiles are read from TOML files, one per kind of module, or are the built-in "default", the
// map of the modules this panel was first made for.
#ifndef QELSDK_CONFIG_PROFILE_H
#define QELSDK_CONFIG_PROFILE_H

#include "profiles/Table.h"

#include "profiles/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qelsdk::config {

enum class Block { Di, Do, DiLowLatch, DoLowLatch, DiHighLatch, DoHighLatch };

inline constexpr std::array<Block, 6> kBlocks{Block::Di,          Block::Do,
                                              Block::DiLowLatch,  Block::DoLowLatch,
                                              Block::DiHighLatch, Block::DoHighLatch};

// "DI", "DI low latch", as a user reads it in a reason.
std::string_view blockName(Block block);
// "di-low-latch", the block's table in a profile file.
std::string_view blockKey(Block block);

struct BlockPlace {
    Table table;
    std::uint16_t start;
    bool operator==(const BlockPlace&) const = default;
};

// The one write that clears all four latches: a coil written ON or OFF (value 1 or 0), or a
// holding register written with value.
struct ClearWrite {
    Table table;
    std::uint16_t address;
    std::uint16_t value;
    bool operator==(const ClearWrite&) const = default;
};

struct Profile {
    std::string name;
    std::string origin; // the file it was read from, or "built-in"
    std::array<std::optional<BlockPlace>, kBlocks.size()> blocks;
    std::optional<ClearWrite> clear;
    // A latch read may fetch the DI and DO latch blocks of one type in one request that spans the
    // gap between them, when both are in the same table.
    bool spanReads = false;

    const std::optional<BlockPlace>& place(Block block) const {
        return blocks[static_cast<std::size_t>(block)];
    }
    std::optional<BlockPlace>& place(Block block) {
        return blocks[static_cast<std::size_t>(block)];
    }

    // "the module has no DI low latch (profile no-latches)"
    std::string missingReason(Block block) const;
    // "the module has no latch clear (profile no-latches)"
    std::string missingClearReason() const;

    bool operator==(const Profile&) const = default;
};

inline constexpr std::string_view kDefaultProfileName = "default";
inline constexpr std::string_view kBuiltInOrigin = "built-in";

// DI in discrete inputs from 0, DO in coils from 0, the DI low, DO low, DI high and DO high latches
// in discrete inputs from 64, 96, 128 and 160, the latches cleared by coil 256 written ON, and
// latch reads spanning both blocks of a type.
const Profile& builtInDefaultProfile();

// A profile from TOML text. origin is the file it came from: messages name it, and the profile is
// named after it when the text has no `name`.
Result<Profile> parseProfile(std::string_view text, std::string_view origin);
Result<Profile> readProfileFile(const std::filesystem::path& path);

// Where a profile given by NAME is looked for, in this order: the user's folder, then (for
// "default" only) the built-in profile, then the installed folder, then the folder the
// environment names as a last resort.
struct ProfileFolders {
    std::optional<std::filesystem::path> user;      // ${XDG_CONFIG_HOME:-~/.config}/qelsdk/profiles
    std::optional<std::filesystem::path> installed; // <datadir>/qelsdk/profiles of the install
    std::optional<std::filesystem::path> extra;     // $QELSDK_PROFILE_DIR, e.g. a source tree's

    static ProfileFolders fromEnvironment();
};

// A value with a '/' or ending in ".toml" is a path; anything else must be a NAME of letters,
// digits, '-' and '_'.
bool isProfilePath(std::string_view nameOrPath);
bool isProfileName(std::string_view text);

Result<Profile> loadProfile(std::string_view nameOrPath, const ProfileFolders& folders);
Result<Profile> loadProfile(std::string_view nameOrPath);

} // namespace qelsdk::config

#endif
