#include "qelsdk/Session.h"

#include "ErrorRecord.h"

#include <utility>

namespace qelsdk {

std::unique_ptr<Session> Session::open(std::string_view connection) {
    const std::optional<LineSettings> line = parseConnectionString(connection);
    if (!line)
        return nullptr;
    return open(*line);
}

std::unique_ptr<Session> Session::open(const LineSettings& line) {
    std::unique_ptr<SerialPort> port = SerialPort::open(line);
    if (!port)
        return nullptr;
    std::unique_ptr<Session> session(new Session(std::move(port)));
    if (!session->module_.usable()) {
        detail::fail(ErrorCode::PortSetupFailed,
                     "cannot serve " + session->port().path() + " (descriptor out of range)");
        return nullptr;
    }
    detail::clearError();
    return session;
}

Session::Session(std::unique_ptr<SerialPort> port)
    : port_(std::move(port)), module_(port_->fd(), port_->line()) {}

} // namespace qelsdk
