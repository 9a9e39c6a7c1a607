// SPDX-License-Identifier: MIT
#include "PortUsage.h"

#include "NamesForDevice.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zarvell::io {

namespace {

std::string commandOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

bool isNumber(const char* text) {
    if (*text == 0)
        return false;
    for (; *text != 0; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

void addHolder(PortUsage& usage, int pid, const std::string& how) {
    for (const PortHolder& holder : usage.holders)
        if (holder.pid == pid && holder.how == how)
            return;
    usage.holders.push_back({pid, commandOf(pid), how});
}

// False when some process's descriptors could not be read (another user's, without root).
bool findOpenDescriptors(const std::string& target, PortUsage& usage) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool sawAll = true;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): readdir is safe on a stream no other thread reads
    while (const dirent* entry = readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) {
            if (errno == EACCES || errno == EPERM)
                sawAll = false;
            continue; // or the process ended meanwhile
        }
        // NOLINTNEXTLINE(concurrency-mt-unsafe): as above, this thread's own stream
        while (const dirent* fd = readdir(fds)) {
            if (!isNumber(fd->d_name))
                continue;
            char link[4096];
            const std::string fdPath = fdDir + "/" + fd->d_name;
            const ssize_t length = readlink(fdPath.c_str(), link, sizeof link - 1);
            if (length <= 0)
                continue;
            if (std::string(link, static_cast<std::size_t>(length)) == target) {
                addHolder(usage, std::stoi(entry->d_name), "open");
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return sawAll;
}

// /proc/locks names a locked file as MAJOR:MINOR:INODE of where the node lives (hex, hex, dec).
void findFileLocks(const struct stat& node, PortUsage& usage) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word;
        std::string previous;
        while (words >> word) {
            unsigned lockMajor = 0;
            unsigned lockMinor = 0;
            unsigned long inode = 0;
            char tail = 0;
            if (std::sscanf(word.c_str(), "%x:%x:%lu%c", &lockMajor, &lockMinor, &inode, &tail) ==
                3) {
                if (lockMajor == major(node.st_dev) && lockMinor == minor(node.st_dev) &&
                    inode == node.st_ino && isNumber(previous.c_str()))
                    addHolder(usage, std::stoi(previous), "lock");
                break;
            }
            previous = word;
        }
    }
}

// UUCP-style lock files, still written by terminal programs such as minicom.
void findLockFiles(const std::string& target, PortUsage& usage) {
    const std::string name = target.substr(target.rfind('/') + 1);
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        const std::string path = std::string(dir) + "/LCK.." + name;
        std::ifstream in(path);
        int pid = 0;
        if (!(in >> pid) || pid <= 0)
            continue;
        // A lock whose owner has gone is stale and holds nothing.
        if (kill(pid, 0) == 0 || errno == EPERM)
            addHolder(usage, pid, "lock file " + path);
    }
}

} // namespace

PortUsage findPortUsage(const std::string& device) {
    PortUsage usage;
    const std::string target = canonicalDevice(device);
    struct stat node {};
    if (stat(target.c_str(), &node) != 0)
        return usage;
    const bool sawAll = findOpenDescriptors(target, usage);
    findFileLocks(node, usage);
    findLockFiles(target, usage);
    std::sort(usage.holders.begin(), usage.holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    usage.use = !usage.holders.empty() ? PortUse::InUse : sawAll ? PortUse::Free : PortUse::Unknown;
    return usage;
}

} // namespace zarvell::io
