// SPDX-License-Identifier: MIT
#include "ConfigWatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qelsdk::config::detail {

namespace {

// In a folder, what can make a name lead elsewhere: an entry made, removed, renamed, its
// permissions changed; and the folder itself removed, moved or its permissions changed.
// IN_MASK_ADD: a folder on the way to several paths keeps what each asked for.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
// A file: written, its permissions or links changed (a rename over it drops a link), removed.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;

// Where another machine can change a file without this one's kernel hearing of it.
bool sharedOverNetwork(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs and the like)
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x73757245UL: // Coda
    case 0x01021997UL: // 9P
    case 0x01161970UL: // GFS2
    case 0x7461636FUL: // OCFS2
        return true;
    default:
        return false;
    }
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

std::unique_ptr<ConfigWatch> ConfigWatch::create() {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<ConfigWatch>(new ConfigWatch(fd));
}

ConfigWatch::ConfigWatch(int fd) : fd_(fd) {}

ConfigWatch::~ConfigWatch() {
    ::close(fd_);
}

bool ConfigWatch::add(const std::vector<std::string>& paths) {
    return std::all_of(paths.begin(), paths.end(),
                       [this](const std::string& path) { return addPath(path); });
}

bool ConfigWatch::addPath(const std::string& path) {
    // A relative path depends on the working folder, which no watch follows.
    if (path.empty() || path.front() != '/')
        return false;
    std::string folder = "/";
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") // what it leads to depends on the links before it
            return false;
        if (!watchFolder(folder, name))
            return false;
        const std::string child = joined(folder, name);
        struct stat entry {};
        if (::lstat(child.c_str(), &entry) != 0)
            // Missing: its folder's watch sees it made, unless another machine makes it.
            return (errno == ENOENT || errno == ENOTDIR) && !sharedOverNetwork(folder);
        struct stat target {};
        if (::stat(child.c_str(), &target) != 0)
            return false; // a link to nothing: what may appear where it leads is not watched
        if (at > path.size())
            return !sharedOverNetwork(child) && watchFile(child);
        if (!S_ISDIR(target.st_mode))
            // A file where a folder would be: its folder's watch sees it replaced.
            return !sharedOverNetwork(folder);
        folder = child;
    }
    return true;
}

bool ConfigWatch::watchFolder(const std::string& folder, const std::string& entry) {
    const int wd = inotify_add_watch(fd_, folder.c_str(), kFolderEvents | IN_ONLYDIR);
    if (wd < 0)
        return false;
    std::vector<std::string>& names = folders_[wd];
    if (std::find(names.begin(), names.end(), entry) == names.end())
        names.push_back(entry);
    return true;
}

bool ConfigWatch::watchFile(const std::string& path) {
    const int wd = inotify_add_watch(fd_, path.c_str(), kFileEvents);
    if (wd < 0)
        return false;
    files_.insert(wd);
    return true;
}

bool ConfigWatch::matters(const inotify_event& event, const char* name) const {
    if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0 || files_.count(event.wd) != 0)
        return true;
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end() || event.len == 0) // an unknown watch, or the folder itself
        return true;
    const std::vector<std::string>& names = folder->second;
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool ConfigWatch::unchanged() {
    alignas(inotify_event) char buffer[4096];
    while (!changed_) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN) // cannot tell: as if changed
                changed_ = true;
            break;
        }
        if (got == 0) {
            changed_ = true;
            break;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += sizeof event + event.len;
            if (at > static_cast<std::size_t>(got) || matters(event, event.len ? name : "")) {
                changed_ = true;
                break;
            }
        }
    }
    return !changed_;
}

} // namespace qelsdk::config::detail
