// SPDX-License-Identifier: MIT
// An open line to a module with its Module: what uart_Open hands out a handle for, and what
// zarvell-io uses. The line is a serial port, or a TCP connection to a Modbus TCP gateway
// (tcp://HOST[:PORT]) or to a device server carrying RTU frames (rtu+tcp://HOST:PORT).
#ifndef QELSDK_SESSION_H
#define QELSDK_SESSION_H

#include "qelsdk/Export.h"
#include "qelsdk/Module.h"
#include "qelsdk/SerialPort.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qelsdk {

struct SessionOptions {
    // A module profile, NAME or path (see profiles/Profile.h), for every unit on the line;
    // it wins over the port file's. nullopt: the port file's, else the default profile.
    std::optional<std::string> profile;
};

class QELSDK_CORE_API Session {
public:
    // nullptr on failure, with the reason in lastError(). The port name is looked up in the port
    // file (see profiles/PortFile.h) for its device and line options; $QELSDK_COMn, when
    // set, wins over the file's device, and for the module profile of each unit. For a TCP device
    // the baud and character format are not used. A port file or profile that fails to load fails
    // the open with the reader's message (ErrorCode::PortFileError, ErrorCode::ProfileError).
    static std::unique_ptr<Session> open(std::string_view connection,
                                         const SessionOptions& options = {});
    static std::unique_ptr<Session> open(const LineSettings& line,
                                         const SessionOptions& options = {});
    ~Session();

    Module& module() { return module_; }
    // The serial port, or nullptr for a TCP device.
    const SerialPort* port() const { return port_.get(); }
    // The path or HOST:PORT that reasons name.
    const std::string& device() const { return device_; }

private:
    Session(std::unique_ptr<SerialPort> port, std::string device,
            std::unique_ptr<detail::Exchange> exchange);

    // Declared before the module: it goes first, before the line closes. A TCP connection is
    // the module's transport's own.
    std::unique_ptr<SerialPort> port_;
    std::string device_;
    Module module_;
};

} // namespace qelsdk

#endif
