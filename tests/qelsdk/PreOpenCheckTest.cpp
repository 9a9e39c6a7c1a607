// SPDX-License-Identifier: MIT
// What is judged before a port is opened: only a character device of the tty subsystem is opened
// at all, and never the system console. sysfs is replaced by a made-up tree where a test needs
// the kernel to say something it does not say on this machine.
#include "PseudoTerminal.h"
#include "TerminalDevice.h"

#include "qelsdk/Error.h"
#include "qelsdk/SerialPort.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qelsdk::test {
namespace {

namespace fs = std::filesystem;

class PreOpenCheck : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qelsdk-preopen-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        detail::setSysfsRoot("/sys");
        fs::remove_all(dir_);
    }

    static std::unique_ptr<SerialPort> openAt(const std::string& path) {
        LineSettings line;
        line.port = path;
        return SerialPort::open(line, {});
    }

    // A sysfs in which the pseudo-terminal's device number is the terminal `name` of subsystem
    // `subsystem`, and `active` lists the consoles.
    fs::path fakeSysfs(const PseudoTerminal& pty, const std::string& name,
                       const std::string& subsystem, const std::string& active) {
        fs::path root = dir_ / "sys";
        struct stat info {};
        EXPECT_EQ(stat(pty.path().c_str(), &info), 0);
        const fs::path device = root / "devices/virtual" / subsystem / name;
        fs::create_directories(device);
        fs::create_directories(root / "class" / subsystem);
        fs::create_symlink(root / "class" / subsystem, device / "subsystem");
        fs::create_directories(root / "dev/char");
        fs::create_symlink(device, root / "dev/char" /
                                       (std::to_string(major(info.st_rdev)) + ":" +
                                        std::to_string(minor(info.st_rdev))));
        fs::create_directories(root / "class/tty/console");
        std::ofstream(root / "class/tty/console/active") << active << "\n";
        return root;
    }

    fs::path dir_;
};

// inotify sees every open of a path it watches: what is refused must not have been opened.
TEST_F(PreOpenCheck, WhatIsNoCharacterDeviceIsRefusedUnopened) {
    const fs::path regular = dir_ / "regular";
    std::ofstream(regular) << "x";
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {regular, fifo}) {
        SCOPED_TRACE(path);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
        EXPECT_EQ(openAt(path), nullptr);
        EXPECT_EQ(lastError().code, ErrorCode::NotSerialPort) << lastError().message;
        EXPECT_NE(lastError().message.find("not a character device"), std::string::npos)
            << lastError().message;
        alignas(inotify_event) char events[256];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the path was opened";
        close(watch);
    }
}

// The C++ calls take a port name that may hold a NUL, which would end the path early.
TEST_F(PreOpenCheck, APortNameWithAControlCharacterIsRefused) {
    PseudoTerminal pty;
    for (const std::string& name :
         {pty.path() + std::string(1, '\0') + "/ttyUSB0", pty.path() + "\x1b[2J"}) {
        EXPECT_EQ(openAt(name), nullptr);
        EXPECT_EQ(lastError().code, ErrorCode::InvalidConnectionString) << lastError().message;
        EXPECT_NE(lastError().message.find("control character"), std::string::npos)
            << lastError().message;
    }
}

TEST_F(PreOpenCheck, ACharacterDeviceOfAnotherSubsystemIsRefused) {
    EXPECT_EQ(openAt("/dev/null"), nullptr);
    EXPECT_EQ(lastError().code, ErrorCode::NotSerialPort);
    EXPECT_NE(lastError().message.find("/dev/null (a character device of the mem subsystem"),
              std::string::npos)
        << lastError().message;

    // The same judgement for a device sysfs files elsewhere, whatever it would say when opened.
    PseudoTerminal pty;
    detail::setSysfsRoot(fakeSysfs(pty, "st0", "scsi_tape", "tty0"));
    EXPECT_EQ(openAt(pty.path()), nullptr);
    EXPECT_NE(lastError().message.find("of the scsi_tape subsystem"), std::string::npos)
        << lastError().message;
}

TEST_F(PreOpenCheck, TheSystemConsoleIsRefusedWithTheWayToTheAdapter) {
    PseudoTerminal pty;
    detail::setSysfsRoot(fakeSysfs(pty, "ttyS0", "tty", "tty0 ttyS0"));
    EXPECT_EQ(openAt(pty.path()), nullptr);
    EXPECT_EQ(lastError().code, ErrorCode::PortBusy);
    EXPECT_NE(lastError().message.find(pty.path() + " is the system console (ttyS0 in "),
              std::string::npos)
        << lastError().message;
    EXPECT_NE(lastError().message.find("QELSDK_COM1=/dev/ttyUSB0"), std::string::npos)
        << lastError().message;
}

TEST_F(PreOpenCheck, ATerminalThatIsNoConsoleOpens) {
    PseudoTerminal pty;
    detail::setSysfsRoot(fakeSysfs(pty, "ttyS1", "tty", "tty0 ttyS0"));
    EXPECT_NE(openAt(pty.path()), nullptr) << lastError().message;
    detail::setSysfsRoot("/sys"); // and with the machine's own, where a pseudo-terminal is unlisted
    EXPECT_NE(openAt(pty.path()), nullptr) << lastError().message;
}

} // namespace
} // namespace qelsdk::test
