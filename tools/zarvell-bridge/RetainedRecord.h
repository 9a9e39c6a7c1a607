// SPDX-License-Identifier: MIT
// The retained topics a bridge published, kept in a file of its own between runs, so that at its
// next start or reload it can remove those its configuration no longer has (a module taken out,
// fewer channels, discovery switched off): Home Assistant would show them as ghosts, available
// with frozen values. A record rather than a look at what the broker retains, because only the
// bridge knows which topics are its own: several bridges may share a prefix, the payloads do not
// say whose they are, and a broker's ACL commonly lets it write the discovery prefix but not read
// it.
#ifndef ZARVELL_BRIDGE_RETAINED_RECORD_H
#define ZARVELL_BRIDGE_RETAINED_RECORD_H

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zarvell::bridge {

struct RetainedTopics {
    std::set<std::string> published;
    // Removed at the last start or reload; removed once more, in case that never reached the
    // broker, and then forgotten.
    std::set<std::string> cleared;
};

// Where a bridge of this client id keeps its record: $STATE_DIRECTORY (systemd's StateDirectory=),
// else $XDG_STATE_HOME/zarvell-bridge, else ~/.local/state/zarvell-bridge; nullopt when there is
// no such place.
std::optional<std::filesystem::path> retainedRecordPath(const std::string& clientId);

// An absent file is an empty record; a file that cannot be read is the reason in *error.
std::optional<RetainedTopics> readRetainedRecord(const std::filesystem::path& file,
                                                 std::string* error);
// Written whole beside the old one and renamed over it, so that a crash leaves one of the two.
bool writeRetainedRecord(const std::filesystem::path& file, const RetainedTopics& topics,
                         std::string* error);

// What to remove now: what was published or cleared before and is not published now.
std::vector<std::string> staleTopics(const RetainedTopics& before,
                                     const std::set<std::string>& now);

} // namespace zarvell::bridge

#endif
