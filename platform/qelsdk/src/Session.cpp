#include "qelsdk/Session.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "RtuFraming.h"

#include <utility>

namespace qelsdk {

namespace {

std::unique_ptr<detail::Exchange> rtuOverPort(const SerialPort& port) {
    const LineSettings& line = port.line();
    auto transport = std::make_unique<detail::DescriptorTransport>(port.fd(), port.path());
    auto framing = std::make_unique<detail::RtuFraming>(
        *transport, protocol::LineSettings{line.baud, line.parity, line.dataBits, line.stopBits});
    return std::make_unique<detail::Exchange>(std::move(transport), std::move(framing));
}

} // namespace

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
    detail::clearError();
    return session;
}

Session::Session(std::unique_ptr<SerialPort> port)
    : port_(std::move(port)), module_(rtuOverPort(*port_)) {}

} // namespace qelsdk
