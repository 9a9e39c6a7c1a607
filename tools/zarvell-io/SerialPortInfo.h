// SPDX-License-Identifier: MIT
// What the ports command tells about one serial port of this machine.
#ifndef ZARVELL_IO_SERIAL_PORT_INFO_H
#define ZARVELL_IO_SERIAL_PORT_INFO_H

#include <string>
#include <vector>

namespace zarvell::io {

enum class PortUse {
    Free,
    InUse,
    Unknown, // nothing found, but not every process could be looked at
};

struct PortHolder {
    int pid = 0;
    std::string command; // empty for a lock file whose owner is not a visible process
    std::string how;     // "open", "flock", "lock file ..."
};

struct PortName {
    std::string name; // as typed: "COM1:", "GW1"
    std::string via;  // what makes it lead here: "QELSDK_COM1", "built-in", "port file PATH"
    // The character format the name gets where the connection string names none: the port
    // file's parity and stop bits, else 8N1.
    std::string format = "8N1";
    bool operator==(const PortName&) const = default;
};

struct SerialPortInfo {
    std::string device;            // the node, e.g. /dev/ttyUSB0
    std::vector<std::string> byId; // /dev/serial/by-id links to it
    std::string driver;            // e.g. ftdi_sio, cdc_acm, serial8250
    std::string usbVendor;         // 4 hex digits, empty when not on USB
    std::string usbProduct;
    std::string usbSerial;
    std::string usbDescription; // the adapter's own name for itself
    PortUse use = PortUse::Unknown;
    std::vector<PortHolder> holders;
    std::vector<PortName> names;
};

} // namespace zarvell::io

#endif
