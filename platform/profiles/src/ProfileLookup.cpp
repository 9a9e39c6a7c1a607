// SPDX-License-Identifier: MIT
// Finding a profile given as NAME or path.
#include "profiles/Profile.h"

#include "EnvironmentPlaces.h"
#include "UserFolders.h"

namespace qelsdk::config {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Anything at the path counts, so that a broken or unreadable entry fails loudly when read
// instead of being passed over for a file further down the search.
bool isFile(const std::string& path) {
    return detail::somethingAt(path.c_str());
}

} // namespace

bool isProfilePath(std::string_view nameOrPath) {
    return nameOrPath.find('/') != std::string_view::npos || endsWith(nameOrPath, ".toml");
}

bool isProfileName(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!isNameCharacter(c))
            return false;
    return true;
}

ProfileFolders ProfileFolders::fromEnvironment() {
    return detail::profileFolders(detail::userConfigFolder());
}

ProfileFolders detail::profileFolders(const std::optional<std::filesystem::path>& userFolder) {
    ProfileFolders folders;
    if (userFolder)
        folders.user = *userFolder / "profiles";
#ifdef QELSDK_INSTALLED_PROFILES
    folders.installed = std::filesystem::path(QELSDK_INSTALLED_PROFILES);
#endif
    if (const auto extra = detail::environmentValue("QELSDK_PROFILE_DIR"))
        folders.extra = std::filesystem::path(*extra);
    return folders;
}

Result<Profile> loadProfile(std::string_view nameOrPath, const ProfileFolders& folders) {
    if (isProfilePath(nameOrPath))
        return readProfileFile(std::filesystem::path(nameOrPath));
    if (!isProfileName(nameOrPath))
        return Failure{"invalid profile name \"" + std::string(nameOrPath) +
                       "\": a NAME holds only letters, digits, '-' and '_'; a path holds a '/' "
                       "or ends in .toml"};

    const std::string fileName = std::string(nameOrPath) + ".toml";
    const auto tryFolder = [&](const std::optional<std::filesystem::path>& folder)
        -> std::optional<std::filesystem::path> {
        if (!folder)
            return std::nullopt;
        // Joined as text: the path's own join was most of what finding the default cost.
        std::string candidate = folder->native();
        if (!candidate.empty() && candidate.back() != '/')
            candidate += '/';
        candidate += fileName;
        if (isFile(candidate))
            return std::filesystem::path(std::move(candidate));
        return std::nullopt;
    };

    if (const auto found = tryFolder(folders.user))
        return readProfileFile(*found);
    // The shipped default.toml is the built-in profile written out, so the built-in one stands in
    // for it: the default works even where the installed folder is missing.
    if (nameOrPath == kDefaultProfileName)
        return builtInDefaultProfile();
    if (const auto found = tryFolder(folders.installed))
        return readProfileFile(*found);
    if (const auto found = tryFolder(folders.extra))
        return readProfileFile(*found);

    std::string where;
    for (const auto* folder : {&folders.user, &folders.installed, &folders.extra})
        if (*folder)
            where += (where.empty() ? "" : ", ") + (*folder)->string();
    // The last folder is the one a person can point anywhere: say so, set or not.
    const std::string extra =
        folders.extra ? " ($QELSDK_PROFILE_DIR)" : "; $QELSDK_PROFILE_DIR, not set, names one more";
    return Failure{"no profile named \"" + std::string(nameOrPath) + "\" (looked for " + fileName +
                   (where.empty() ? " but no profile folder is known" : " in " + where) + extra +
                   ")"};
}

Result<Profile> loadProfile(std::string_view nameOrPath) {
    return loadProfile(nameOrPath, detail::placesFromEnvironment()->profiles);
}

} // namespace qelsdk::config
