// SPDX-License-Identifier: MIT
#include "TerminalDevice.h"

#include "ErrorRecord.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qelsdk::detail {

namespace {

constexpr const char* kSysfs = "/sys";

std::mutex rootMutex;
std::string& sysfsRootLocked() {
    static std::string root = kSysfs;
    return root;
}

std::string sysfsRoot() {
    const std::lock_guard lock(rootMutex);
    return sysfsRootLocked();
}

// Unix98 pseudo-terminal slaves (majors 136-143) have no entry in sysfs.
bool isPseudoTerminalSlave(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

// /dev/console itself.
bool isConsoleDevice(dev_t device) {
    return major(device) == 5 && minor(device) == 1;
}

// The names in the list of active consoles, e.g. "tty0 ttyS0".
bool isActiveConsole(const std::string& root, const std::string& name) {
    std::ifstream active(root + "/class/tty/console/active");
    std::string each;
    while (active >> each)
        if (each == name)
            return true;
    return false;
}

Error refuse(const std::string& path, const std::string& why) {
    return failure(ErrorCode::NotSerialPort, "not a serial port: " + path + " (" + why + ")");
}

} // namespace

void setSysfsRoot(std::string root) {
    const std::lock_guard lock(rootMutex);
    sysfsRootLocked() = std::move(root);
}

Outcome<TerminalCheck> checkTerminalDevice(const std::string& path) {
    using Verdict = TerminalCheck::Verdict;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return TerminalCheck{Verdict::StatFailed, errno, 0};
    if (!S_ISCHR(info.st_mode)) {
        return refuse(path, S_ISDIR(info.st_mode) ? "a directory" : "not a character device");
    }
    const dev_t device = info.st_rdev;
    const std::string root = sysfsRoot();
    // The kernel lists no pseudo-terminal slave in sysfs: asking costs a lookup at every open.
    // (A made-up tree may list one, to stand for a device this machine does not have.)
    if (isPseudoTerminalSlave(device) && root == kSysfs)
        return TerminalCheck{Verdict::Terminal, 0, device};
    const std::filesystem::path entry =
        root + "/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry, error);
    if (error) {
        // Without sysfs (some containers) the terminal check after the open is all there is.
        if (isPseudoTerminalSlave(device) || !std::filesystem::is_directory(root + "/dev/char"))
            return TerminalCheck{Verdict::Terminal, 0, device};
        return refuse(path, "a character device the kernel does not list");
    }
    const std::string subsystem =
        std::filesystem::read_symlink(entry / "subsystem", error).filename().string();
    if (error || subsystem != "tty") {
        return refuse(path, "a character device of the " + (error ? "unknown" : subsystem) +
                                " subsystem, not a terminal");
    }
    const std::string name = target.filename().string();
    if (isConsoleDevice(device) || isActiveConsole(root, name)) {
        return failure(
            ErrorCode::PortBusy,
            "port busy: " + path + " is the system console (" + name + " in " + root +
                "/class/tty/console/active), where a press would write Modbus frames; point the "
                "COM name at the adapter (QELSDK_COM1=/dev/ttyUSB0, or device = \"/dev/ttyUSB0\" "
                "in the port file's table for it)");
    }
    return TerminalCheck{Verdict::Terminal, 0, device};
}

} // namespace qelsdk::detail
