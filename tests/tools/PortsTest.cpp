// SPDX-License-Identifier: MIT
// ports without udev: a made-up device folder whose nodes lead to pseudo-terminals, a port file
// with aliases, and the JSON the program prints.
#include "PortList.h"
#include "PortsCommand.h"
#include "SimulatedLine.h"
#include "ToolProcess.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvell::io::test {
namespace {

namespace fs = std::filesystem;

class PortsWithoutUdev : public SimulatedLine {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarvell-io-ports-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "serial" / "by-id");
        freeMaster_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(freeMaster_, 0);
        ASSERT_EQ(grantpt(freeMaster_), 0);
        ASSERT_EQ(unlockpt(freeMaster_), 0);
        for (int n = 1; n <= 9; ++n)
            setenv(("QELSDK_COM" + std::to_string(n)).c_str(), kNoDevice, 1);
    }
    void TearDown() override {
        if (freeMaster_ >= 0)
            close(freeMaster_);
        fs::remove_all(dir_);
        SimulatedLine::TearDown();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    int freeMaster_ = -1;
};

TEST_F(PortsWithoutUdev, ListsTheNodesWithTheirLinksUseAndNames) {
    startModule();
    fs::create_symlink(sim_->devicePath(), dir_ / "ttyUSB0");
    fs::create_symlink(ptsname(freeMaster_), dir_ / "ttyACM3");
    fs::create_symlink("../../ttyUSB0", dir_ / "serial" / "by-id" / "usb-Zarvell_Test-if00");
    fs::create_symlink(sim_->devicePath(), dir_ / "console"); // not a serial port's name
    std::ofstream(dir_ / "ttyS4") << "a file, not a device";
    setenv("QELSDK_COM2", path("ttyUSB0").c_str(), 1);
    setenv("QELSDK_COM7", path("serial/by-id/usb-Zarvell_Test-if00").c_str(), 1);

    unsetenv("QELSDK_COM4"); // so that the port file's COM4 counts
    const auto portFile = qelsdk::config::PortFile::parse(
        "[COM4]\ndevice = \"" + path("ttyUSB0") + "\"\nparity = \"E\"\n[COM5]\ndevice = \"" +
            path("ttyUSB0") + "\"\n[gw1]\ndevice = \"" + path("ttyUSB0") + "\"\nstop-bits = 2\n",
        "ports.toml");
    ASSERT_TRUE(portFile) << portFile.error();

    const auto ports = listSerialPorts({dir_.string(), path("no-sysfs"), false}, *portFile);

    ASSERT_EQ(ports.size(), 2u) << portsText(ports);
    const SerialPortInfo& free = ports[0];
    EXPECT_EQ(free.device, path("ttyACM3"));
    EXPECT_TRUE(free.byId.empty());
    EXPECT_NE(free.use, PortUse::InUse) << portsText(ports);
    EXPECT_TRUE(free.names.empty());

    const SerialPortInfo& held = ports[1];
    EXPECT_EQ(held.device, path("ttyUSB0"));
    EXPECT_EQ(held.byId, std::vector<std::string>{path("serial/by-id/usb-Zarvell_Test-if00")});
    // The simulator in this process keeps its terminal open.
    EXPECT_EQ(held.use, PortUse::InUse);
    ASSERT_FALSE(held.holders.empty());
    EXPECT_EQ(held.holders.front().pid, getpid());
    // QELSDK_COM5 leads elsewhere and wins over the port file; each name has the port file's
    // character format.
    EXPECT_EQ(held.names, (std::vector<PortName>{{"COM2:", "QELSDK_COM2", "8N1"},
                                                 {"COM4:", "port file ports.toml", "8E1"},
                                                 {"COM7:", "QELSDK_COM7", "8N1"},
                                                 {"gw1", "port file ports.toml", "8N2"}}))
        << portsText(ports);
}

TEST(PortsJson, KeepsItsShapeAndEscapesNames) {
    SerialPortInfo port;
    port.device = "/dev/ttyUSB0";
    port.byId = {"/dev/serial/by-id/usb-A\"B"};
    port.driver = "ftdi_sio";
    port.usbVendor = "0403";
    port.usbProduct = "6001";
    port.usbSerial = "A1";
    port.usbDescription = "FT232R\tUART";
    port.use = PortUse::InUse;
    port.holders = {{42, "mini\\com", "open"}};
    port.names = {{"COM1:", "QELSDK_COM1"}};
    SerialPortInfo bare;
    bare.device = "/dev/ttyS0";
    bare.use = PortUse::Unknown;
    EXPECT_EQ(portsJson({port, bare}),
              "[{\"device\": \"/dev/ttyUSB0\", \"by_id\": [\"/dev/serial/by-id/usb-A\\\"B\"], "
              "\"driver\": \"ftdi_sio\", \"usb\": {\"vendor\": \"0403\", \"product\": \"6001\", "
              "\"serial\": \"A1\", \"description\": \"FT232R\\u0009UART\"}, \"in_use\": \"yes\", "
              "\"holders\": [{\"pid\": 42, \"command\": \"mini\\\\com\", \"how\": \"open\"}], "
              "\"names\": [{\"name\": \"COM1:\", \"via\": \"QELSDK_COM1\", \"format\": \"8N1\"}]}, "
              "{\"device\": \"/dev/ttyS0\", \"by_id\": [], \"driver\": \"\", \"usb\": null, "
              "\"in_use\": \"unknown\", \"holders\": [], \"names\": []}]\n");
}

// The program on this machine, whatever its ports: a JSON list, and it opened none of them.
TEST(PortsProgram, PrintsAListAndExitsZero) {
    const ToolResult run = runTool({"ports", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("[")) << run.out;
    EXPECT_TRUE(run.out.ends_with("]\n")) << run.out;
    EXPECT_EQ(run.err, "");
}

// A port file whose table name would clear the screen and retitle the terminal is told with
// the controls escaped.
TEST(PortsProgram, ABrokenPortFileIsToldWithItsControlsEscaped) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zarvell-io-hostile-" + std::to_string(getpid()));
    std::ofstream(file) << "[\"\\u001b[2J\\u001b]0;owned\\u0007\"]\n";
    const ToolResult run = runTool({"ports"}, {{"QELSDK_CONFIG", file.string()}});
    std::filesystem::remove(file);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("\\x1b[2J\\x1b]0;owned\\x07"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
}

} // namespace
} // namespace zarvell::io::test
