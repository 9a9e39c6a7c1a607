// SPDX-License-Identifier: MIT
// An edit takes effect at the next open: each way a port file, a profile or the way to them can
// change is what the next open goes by.
#include "ConfigTestSupport.h"
#include "profiles/PortResolver.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace qelsdk::config::test {
namespace {

namespace fs = std::filesystem;

std::string ports(const std::string& device, const std::string& extra = "") {
    return "[COM1]\ndevice = \"" + device + "\"\n" + extra;
}

std::string profileWithDiAt(int start) {
    return "name = \"mine\"\n[di]\ntable = \"discrete-inputs\"\nstart = " + std::to_string(start) +
           "\n[do]\ntable = \"coils\"\nstart = 0\n";
}

// The device COM1 leads to and where its profile puts the DI.
std::string found() {
    const auto port = resolvePort("COM1");
    if (!port)
        return "failed";
    std::string text = port->device.value_or("built-in");
    if (const auto& di = port->portProfile.place(Block::Di))
        text += " di@" + std::to_string(di->start);
    return text;
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void replaceByRename(const fs::path& file, const std::string& text) {
    const fs::path written = file.string() + ".new";
    writeFile(written, text);
    fs::rename(written, file);
}

struct Change {
    const char* name;
    std::function<void(const fs::path& root)> before;
    std::function<void(const fs::path& root)> change;
    const char* first;
    const char* then;
};

class PortFileEdit : public IsolatedConfigTest {
protected:
    PortFileEdit() : workingFolder_(fs::current_path()) {}
    ~PortFileEdit() override { fs::current_path(workingFolder_); }

private:
    fs::path workingFolder_;
};

TEST_F(PortFileEdit, EachChangeToWhatItLookedAtIsSeenAtTheNextOpen) {
    const auto user = [](const fs::path& root) { return root / "home/.config/qelsdk"; };
    const std::vector<Change> changes = {
        {"the port file replaced by a rename, as editors save",
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/ports.toml", ports("/dev/ttyA"));
         },
         [&](const fs::path& root) {
             replaceByRename(user(root) / "ports.toml", ports("/dev/ttyB"));
         },
         "/dev/ttyA di@0", "/dev/ttyB di@0"},
        {"the port file removed",
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/ports.toml", ports("/dev/ttyA"));
         },
         [&](const fs::path& root) { fs::remove(user(root) / "ports.toml"); }, "/dev/ttyA di@0",
         "built-in di@0"},
        {"a profile the port file names, edited in place",
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/ports.toml",
                       ports("/dev/ttyA", "profile = \"mine\"\n"));
             writeFile(root / "home/.config/qelsdk/profiles/mine.toml", profileWithDiAt(0));
         },
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/profiles/mine.toml", profileWithDiAt(8));
         },
         "/dev/ttyA di@0", "/dev/ttyA di@8"},
        {"a default profile of the user's made where there was none",
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/ports.toml", ports("/dev/ttyA"));
         },
         [&](const fs::path& root) {
             writeFile(root / "home/.config/qelsdk/profiles/default.toml", profileWithDiAt(4));
         },
         "/dev/ttyA di@0", "/dev/ttyA di@4"},
        {"the user's folder a link, pointed elsewhere",
         [&](const fs::path& root) {
             writeFile(root / "a/ports.toml", ports("/dev/ttyA"));
             writeFile(root / "b/ports.toml", ports("/dev/ttyB"));
             fs::create_directories(root / "home/.config");
             fs::create_directory_symlink(root / "a", user(root));
         },
         [&](const fs::path& root) {
             fs::remove(user(root));
             fs::create_directory_symlink(root / "b", user(root));
         },
         "/dev/ttyA di@0", "/dev/ttyB di@0"},
        {"the port file a link to a file elsewhere, that file replaced by a rename",
         [&](const fs::path& root) {
             writeFile(root / "real/ports.toml", ports("/dev/ttyA"));
             fs::create_directories(user(root));
             fs::create_symlink(root / "real/ports.toml", user(root) / "ports.toml");
         },
         [&](const fs::path& root) {
             replaceByRename(root / "real/ports.toml", ports("/dev/ttyB"));
         },
         "/dev/ttyA di@0", "/dev/ttyB di@0"},
        {"the port file a link to nothing, until what it names is made",
         [&](const fs::path& root) {
             fs::create_directories(user(root));
             fs::create_symlink(root / "later/ports.toml", user(root) / "ports.toml");
         },
         [&](const fs::path& root) { writeFile(root / "later/ports.toml", ports("/dev/ttyA")); },
         "failed", "/dev/ttyA di@0"},
        {"the user's folder a link to nothing, until what it names is made",
         [&](const fs::path& root) {
             fs::create_directories(root / "home/.config");
             fs::create_directory_symlink(root / "later", user(root));
         },
         [&](const fs::path& root) { writeFile(root / "later/ports.toml", ports("/dev/ttyA")); },
         "built-in di@0", "/dev/ttyA di@0"},
        {"QELSDK_CONFIG relative, and the working folder changed",
         [&](const fs::path& root) {
             writeFile(root / "one/ports.toml", ports("/dev/ttyA"));
             writeFile(root / "two/ports.toml", ports("/dev/ttyB"));
             setenv("QELSDK_CONFIG", "ports.toml", 1);
             fs::current_path(root / "one");
         },
         [&](const fs::path& root) { fs::current_path(root / "two"); }, "/dev/ttyA di@0",
         "/dev/ttyB di@0"},
    };
    int row = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A home of its own for each, so that no row finds another's files.
        const fs::path root = temp.path() / ("row" + std::to_string(++row));
        fs::create_directories(root / "home");
        environment.set("HOME", (root / "home").string());
        environment.unset("QELSDK_CONFIG");
        c.before(root);
        EXPECT_EQ(found(), c.first);
        c.change(root);
        EXPECT_EQ(found(), c.then);
    }
}

} // namespace
} // namespace qelsdk::config::test
