// SPDX-License-Identifier: MIT
#include "PortsCommand.h"

#include <modulevalues/JsonText.h>
#include "PortList.h"

#include "profiles/PortFile.h"

#include "profiles/TerminalText.h"

#include <cstdio>

namespace zarvell::io {

namespace {

const char* useName(PortUse use) {
    switch (use) {
    case PortUse::Free:
        return "no";
    case PortUse::InUse:
        return "yes";
    case PortUse::Unknown:
        break;
    }
    return "unknown";
}

std::string holderText(const PortHolder& holder) {
    std::string text = "pid " + std::to_string(holder.pid);
    if (!holder.command.empty())
        text += " " + holder.command;
    return text + " (" + holder.how + ")";
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

std::string portsText(const std::vector<SerialPortInfo>& ports) {
    if (ports.empty())
        return "no serial ports found\n";
    std::string text;
    for (const SerialPortInfo& port : ports) {
        text += port.device + "\n";
        for (const std::string& link : port.byId)
            text += "  by-id    " + link + "\n";
        if (!port.driver.empty())
            text += "  driver   " + port.driver + "\n";
        if (!port.usbVendor.empty()) {
            text += "  usb      " + port.usbVendor + ":" + port.usbProduct;
            if (!port.usbDescription.empty())
                text += " " + port.usbDescription;
            if (!port.usbSerial.empty())
                text += ", serial " + port.usbSerial;
            text += "\n";
        }
        text += std::string("  in use   ") + useName(port.use);
        std::vector<std::string> holders;
        for (const PortHolder& holder : port.holders)
            holders.push_back(holderText(holder));
        if (!holders.empty())
            text += ": " + joined(holders);
        text += "\n";
        std::vector<std::string> names;
        for (const PortName& name : port.names)
            names.push_back(name.name + " (" + name.via + ", " + name.format + ")");
        if (!names.empty())
            text += "  names    " + joined(names) + "\n";
    }
    return text;
}

std::string portsJson(const std::vector<SerialPortInfo>& ports) {
    std::string json = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& port = ports[i];
        json += std::string(i ? ", " : "") +
                "{\"device\": " + modulevalues::jsonString(port.device) +
                ", \"by_id\": " + modulevalues::jsonStringList(port.byId) +
                ", \"driver\": " + modulevalues::jsonString(port.driver) + ", \"usb\": ";
        if (port.usbVendor.empty())
            json += "null";
        else
            json += "{\"vendor\": " + modulevalues::jsonString(port.usbVendor) +
                    ", \"product\": " + modulevalues::jsonString(port.usbProduct) +
                    ", \"serial\": " + modulevalues::jsonString(port.usbSerial) +
                    ", \"description\": " + modulevalues::jsonString(port.usbDescription) + "}";
        json += ", \"in_use\": " + modulevalues::jsonString(useName(port.use)) + ", \"holders\": [";
        for (std::size_t h = 0; h < port.holders.size(); ++h) {
            const PortHolder& holder = port.holders[h];
            json += std::string(h ? ", " : "") + "{\"pid\": " + std::to_string(holder.pid) +
                    ", \"command\": " + modulevalues::jsonString(holder.command) +
                    ", \"how\": " + modulevalues::jsonString(holder.how) + "}";
        }
        json += "], \"names\": [";
        for (std::size_t n = 0; n < port.names.size(); ++n)
            json += std::string(n ? ", " : "") +
                    "{\"name\": " + modulevalues::jsonString(port.names[n].name) +
                    ", \"via\": " + modulevalues::jsonString(port.names[n].via) +
                    ", \"format\": " + modulevalues::jsonString(port.names[n].format) + "}";
        json += "]}";
    }
    return json + "]\n";
}

int runPorts(bool json) {
    // A broken port file is told, and the ports are listed all the same: they are what a
    // technician needs to mend it.
    const auto portFile = qelsdk::config::findPortFile();
    if (!portFile)
        (void)std::fprintf(stderr, "zarvell-io: %s\n",
                           qelsdk::terminalText(portFile.error()).c_str());
    const std::vector<SerialPortInfo> ports =
        listSerialPorts({}, portFile ? *portFile : std::nullopt);
    (void)std::fputs(json ? portsJson(ports).c_str() : portsText(ports).c_str(), stdout);
    return portFile ? 0 : 1;
}

} // namespace zarvell::io
