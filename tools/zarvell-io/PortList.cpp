// SPDX-License-Identifier: MIT
#include "PortList.h"

#include "NamesForDevice.h"
#include "PortUsage.h"

#include <libudev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zarvell::io {

namespace {

namespace fs = std::filesystem;

// The kinds of node a serial port has: built-in UARTs, USB serial and modems, ARM UARTs.
constexpr const char* kPortPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"};

bool hasPortName(const std::string& name) {
    return std::any_of(std::begin(kPortPrefixes), std::end(kPortPrefixes),
                       [&](const char* prefix) { return name.starts_with(prefix); });
}

// The 8250 driver makes nodes for UARTs that are not there; their type is 0 (PORT_UNKNOWN).
bool isAbsentUart(const PortSearch& search, const std::string& name) {
    std::ifstream type(search.sysTtyDir + "/" + name + "/type");
    int value = -1;
    return name.starts_with("ttyS") && (type >> value) && value == 0;
}

std::string text(const char* value) {
    return value ? value : "";
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

void describeFromUdev(udev_device* tty, SerialPortInfo& port) {
    // The first driver above the tty is the one a technician recognises (ftdi_sio, cdc_acm,
    // serial), once past the serial core's own "port" and "ctrl" devices of newer kernels.
    for (udev_device* parent = udev_device_get_parent(tty); parent != nullptr;
         parent = udev_device_get_parent(parent)) {
        const std::string driver = text(udev_device_get_driver(parent));
        if (!driver.empty() && driver != "port" && driver != "ctrl") {
            port.driver = driver;
            break;
        }
    }
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
        port.usbVendor = text(udev_device_get_sysattr_value(usb, "idVendor"));
        port.usbProduct = text(udev_device_get_sysattr_value(usb, "idProduct"));
        port.usbSerial = text(udev_device_get_sysattr_value(usb, "serial"));
        port.usbDescription = text(udev_device_get_sysattr_value(usb, "product"));
    }
    // With a udev database its links include the by-id name; without one they are found below.
    for (udev_list_entry* link = udev_device_get_devlinks_list_entry(tty); link != nullptr;
         link = udev_list_entry_get_next(link)) {
        const std::string name = text(udev_list_entry_get_name(link));
        if (name.find("/serial/by-id/") != std::string::npos)
            port.byId.push_back(name);
    }
}

std::vector<SerialPortInfo> portsFromUdev(const PortSearch& search) {
    std::vector<SerialPortInfo> ports;
    UdevPtr<udev> context(udev_new());
    if (!context)
        return ports;
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return ports;
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumerate.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        UdevPtr<udev_device> tty(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!tty)
            continue;
        const std::string node = text(udev_device_get_devnode(tty.get()));
        const std::string name = text(udev_device_get_sysname(tty.get()));
        // Consoles and pseudo-terminals have no parent device: they are not serial ports.
        if (node.empty() || udev_device_get_parent(tty.get()) == nullptr ||
            isAbsentUart(search, name))
            continue;
        SerialPortInfo port;
        port.device = node;
        describeFromUdev(tty.get(), port);
        ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<SerialPortInfo> portsFromDeviceNodes(const PortSearch& search) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(search.devDir, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        if (!hasPortName(name) || !fs::is_character_file(entry.path(), statError) ||
            isAbsentUart(search, name))
            continue;
        SerialPortInfo port;
        port.device = entry.path().string();
        ports.push_back(std::move(port));
    }
    return ports;
}

// by-id links are found on disk too, so that they show without a udev database.
void addByIdLinks(const PortSearch& search, std::vector<SerialPortInfo>& ports) {
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(search.devDir + "/serial/by-id", error)) {
        const std::string link = entry.path().string();
        const std::string target = canonicalDevice(link);
        for (SerialPortInfo& port : ports)
            if (canonicalDevice(port.device) == target &&
                std::find(port.byId.begin(), port.byId.end(), link) == port.byId.end())
                port.byId.push_back(link);
    }
}

} // namespace

std::vector<SerialPortInfo>
listSerialPorts(const PortSearch& search, const std::optional<qelsdk::config::PortFile>& portFile) {
    std::vector<SerialPortInfo> ports;
    if (search.useUdev)
        ports = portsFromUdev(search);
    if (ports.empty())
        ports = portsFromDeviceNodes(search);
    addByIdLinks(search, ports);
    for (SerialPortInfo& port : ports) {
        std::sort(port.byId.begin(), port.byId.end());
        PortUsage usage = findPortUsage(port.device);
        port.use = usage.use;
        port.holders = std::move(usage.holders);
        port.names = namesLeadingTo(port.device, portFile);
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
    return ports;
}

} // namespace zarvell::io
