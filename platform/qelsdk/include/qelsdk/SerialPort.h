// SPDX-License-Identifier: MIT
// An open, locked and configured serial terminal. Opening refuses anything that is not a terminal,
// a port another user holds, and a baud rate the driver has no constant for; closing releases the
// lock and puts back the terminal settings found at open.
#ifndef QELSDK_SERIAL_PORT_H
#define QELSDK_SERIAL_PORT_H

#include "qelsdk/Export.h"
#include "qelsdk/ConnectionString.h"
#include "profiles/PortFile.h"

#include <memory>
#include <string>

namespace qelsdk {

class QELSDK_CORE_API SerialPort {
public:
    // nullptr on failure, with the reason in lastError(). line.port is taken as devicePathFor()
    // takes a name (a session gives it the device its port name led to). options.rs485 "kernel"
    // puts the driver in its RS-485 mode (a driver without one fails the open); "rts" checks that
    // RTS can be driven and leaves it inactive.
    static std::unique_ptr<SerialPort> open(const LineSettings& line,
                                            const config::LineOptions& options = {});
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const LineSettings& line() const { return line_; }
    const config::LineOptions& options() const { return options_; }

    // The terminal settings found at open, put back at close.
    struct SavedSettings;

private:
    SerialPort(int fd, std::string path, LineSettings line, config::LineOptions options,
               std::unique_ptr<SavedSettings> saved);

    int fd_;
    std::string path_;
    LineSettings line_;
    config::LineOptions options_;
    std::unique_ptr<SavedSettings> saved_;
};

} // namespace qelsdk

#endif
