// An open port with its module: what uart_Open hands out a handle for, and what zarvell-io uses.
#ifndef QELSDK_SESSION_H
#define QELSDK_SESSION_H

#include "qelsdk/Export.h"
#include "qelsdk/Module.h"
#include "qelsdk/SerialPort.h"

#include <memory>
#include <string_view>

namespace qelsdk {

class QELSDK_CORE_API Session {
public:
    // nullptr on failure, with the reason in lastError().
    static std::unique_ptr<Session> open(std::string_view connection);
    static std::unique_ptr<Session> open(const LineSettings& line);

    Module& module() { return module_; }
    const SerialPort& port() const { return *port_; }

private:
    explicit Session(std::unique_ptr<SerialPort> port);

    std::unique_ptr<SerialPort> port_; // declared first: the module goes before the port closes
    Module module_;
};

} // namespace qelsdk

#endif
