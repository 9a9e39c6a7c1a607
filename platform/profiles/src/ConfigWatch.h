// SPDX-License-Identifier: MIT
// Whether anything at a set of paths may have changed since they were watched: a file there
// written, replaced, removed or its permissions changed; a missing one, or a missing folder on
// the way to it, made; a link on the way pointed elsewhere. On inotify.
#ifndef QELSDK_CONFIG_CONFIG_WATCH_H
#define QELSDK_CONFIG_CONFIG_WATCH_H

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct inotify_event;

namespace qelsdk::config::detail {

class ConfigWatch {
public:
    // nullptr when the kernel gives no inotify instance (the limit per user reached, say).
    static std::unique_ptr<ConfigWatch> create();
    ~ConfigWatch();
    ConfigWatch(const ConfigWatch&) = delete;
    ConfigWatch& operator=(const ConfigWatch&) = delete;

    // Watches each path and the folders leading to it. False when one cannot be watched (a
    // relative path, a link to nothing, no permission, no watch left): what was found there
    // cannot be kept then.
    bool add(const std::vector<std::string>& paths);
    // True while nothing watched has changed since it was added.
    bool unchanged();

private:
    explicit ConfigWatch(int fd);
    bool addPath(const std::string& path);
    bool watchFolder(const std::string& folder, const std::string& entry);
    bool watchFile(const std::string& path);
    bool matters(const inotify_event& event, const char* name) const;

    int fd_;
    bool changed_ = false;
    // Per watched folder, the names in it that matter; a watched file matters as a whole.
    std::unordered_map<int, std::vector<std::string>> folders_;
    std::unordered_set<int> files_;
};

} // namespace qelsdk::config::detail

#endif
