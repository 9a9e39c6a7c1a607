// SPDX-License-Identifier: MIT
// The simulator's terminal device as clients find it: raw, openable again and again, under a link,
// at the line settings it was given.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <diosim/Simulator.h>

#include "DeviceLink.h"
#include "ModbusMaster.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "diosim-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return fs::path(path_) / name; }

private:
    std::string path_;
};

std::string LinkTarget(const fs::path& link) {
    std::error_code error;
    return fs::read_symlink(link, error).string();
}

} // namespace

TEST(Terminal, AClientFindsTheDeviceRawAndCanOpenAndCloseItAgainAndAgain) {
    zarvell::sim::Simulator sim({});
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;

    const int fd = open(sim.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u) << "a client would get its requests echoed";
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));

    for (int cycle = 0; cycle < 200; ++cycle) {
        ModbusMaster master(sim.devicePath());
        ASSERT_TRUE(master.connected()) << "cycle " << cycle << ": " << modbus_strerror(errno);
        ASSERT_TRUE(master.writeCoils(0, 8, static_cast<std::uint32_t>(cycle & 0xFF)))
            << "cycle " << cycle << ": " << modbus_strerror(errno);
    }
    EXPECT_EQ(sim.outputs(), 199u);
    EXPECT_EQ(sim.requestsAnswered(), 200u);
}

TEST(Terminal, ServesAtEachLineSettingPacedOrNot) {
    struct Row {
        LineOptions line;
        bool pace;
    };
    const Row rows[] = {
        {{9600, 'N', 8, 1}, false}, {{19200, 'E', 8, 1}, false}, {{115200, 'O', 8, 2}, false},
        {{9600, 'N', 8, 1}, true},  {{115200, 'E', 8, 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.line.baud << row.line.parity << row.line.dataBits
                                        << row.line.stopBits << (row.pace ? " paced" : ""));
        zarvell::sim::Config config;
        config.baud = row.line.baud;
        config.parity = row.line.parity;
        config.dataBits = row.line.dataBits;
        config.stopBits = row.line.stopBits;
        config.pace = row.pace;
        zarvell::sim::Simulator sim(config);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        ModbusMaster master(sim.devicePath(), 1, row.line);
        ASSERT_TRUE(master.connected());
        ASSERT_TRUE(master.writeCoils(0, 8, 0xC3)) << modbus_strerror(errno);
        std::uint64_t di = 0;
        ASSERT_TRUE(master.readInputs(0, 8, &di)) << modbus_strerror(errno);
        EXPECT_EQ(di, 0xC3u);
    }
}

TEST(Terminal, TheLinkIsMadeAndRemovedAndAStaleOneReplaced) {
    TempDir dir;
    const fs::path link = dir / "com1";
    fs::create_symlink("/dev/pts/diosim-gone", link); // left by a run that did not end cleanly

    zarvell::sim::Config config;
    config.linkPath = link.string();
    {
        zarvell::sim::Simulator sim(config);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        EXPECT_EQ(LinkTarget(link), sim.devicePath());

        ModbusMaster master(link.string());
        ASSERT_TRUE(master.connected());
        EXPECT_TRUE(master.writeCoil(1, true)) << modbus_strerror(errno);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// A terminal of the test's own, standing for one whose number the kernel hands out again.
class OtherTerminal {
public:
    OtherTerminal() {
        control_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (control_ >= 0 && grantpt(control_) == 0 && unlockpt(control_) == 0) {
            path_ = ptsname(control_);
        }
    }
    ~OtherTerminal() {
        if (device_ >= 0) {
            close(device_);
        }
        close(control_);
    }
    const std::string& path() const { return path_; }
    bool openDevice() {
        device_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return device_ >= 0;
    }

private:
    int control_ = -1;
    int device_ = -1;
    std::string path_;
};

TEST(Terminal, ALinkToATerminalNobodyHasOpenIsTakenOverOneInUseRefused) {
    TempDir dir;
    const fs::path link = dir / "com1";
    OtherTerminal other;
    ASSERT_FALSE(other.path().empty());
    fs::create_symlink(other.path(), link);
    zarvell::sim::Config config;
    config.linkPath = link.string();
    {
        zarvell::sim::Simulator sim(config);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        EXPECT_EQ(LinkTarget(link), sim.devicePath());
    }

    fs::create_symlink(other.path(), link);
    ASSERT_TRUE(other.openDevice());
    zarvell::sim::Simulator sim(config);
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(LinkTarget(link), other.path());
}

TEST(Terminal, ALinkAlreadyPointingAtTheSimulatorsOwnTerminalIsKept) {
    // After a kill the kernel may give the new run the very number the stale link names; the
    // simulator itself holds that terminal open by then.
    TempDir dir;
    const fs::path link = dir / "com1";
    OtherTerminal own;
    ASSERT_TRUE(own.openDevice());
    fs::create_symlink(own.path(), link);
    std::string error;
    EXPECT_TRUE(zarvell::sim::makeDeviceLink(link.string(), own.path(), &error)) << error;
    EXPECT_EQ(LinkTarget(link), own.path());
}

TEST(Terminal, ALinkPathHoldingSomethingElseIsRefusedAndLeftAlone) {
    TempDir dir;
    const fs::path file = dir / "file";
    std::ofstream(file) << "not a terminal";
    const fs::path live = dir / "live";
    fs::create_symlink(file, live);
    const fs::path paths[] = {file, live, dir / "no-such-dir" / "com1"};
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path);
        zarvell::sim::Config config;
        config.linkPath = path.string();
        zarvell::sim::Simulator sim(config);
        std::string error;
        EXPECT_FALSE(sim.start(&error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(LinkTarget(live), file.string());
}

TEST(Terminal, BadSettingsAreRefusedAtStart) {
    struct Row {
        const char* what;
        zarvell::sim::Config config;
    };
    auto with = [](auto change) {
        zarvell::sim::Config c;
        change(c);
        return c;
    };
    const Row rows[] = {
        {"unit 0", with([](zarvell::sim::Config& c) { c.unit = 0; })},
        {"unit 248", with([](zarvell::sim::Config& c) { c.unit = 248; })},
        {"baud 12345", with([](zarvell::sim::Config& c) { c.baud = 12345; })},
        {"parity X", with([](zarvell::sim::Config& c) { c.parity = 'X'; })},
        {"33 DO channels", with([](zarvell::sim::Config& c) { c.doChannels = 33; })},
        {"-1 DI channels", with([](zarvell::sim::Config& c) { c.diChannels = -1; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zarvell::sim::Simulator sim(row.config);
        std::string error;
        EXPECT_FALSE(sim.start(&error));
        EXPECT_FALSE(error.empty());
    }
}
