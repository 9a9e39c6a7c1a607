// SPDX-License-Identifier: MIT
#include "qelsdk/Session.h"

#include "ErrorRecord.h"
#include "Exchange.h"
#include "MbapFraming.h"
#include "NetworkTarget.h"
#include "RtsTransport.h"
#include "RtuFraming.h"
#include "TcpConnection.h"
#include "TcpTransport.h"
#include "TlsTransport.h"
#include "qelsdk/PortDevice.h"

#include <protocol/LineTiming.h>

#include <utility>

namespace qelsdk {

namespace {

detail::Echo echoOf(config::EchoMode mode) {
    switch (mode) {
    case config::EchoMode::On:
        return detail::Echo::On;
    case config::EchoMode::Auto:
        return detail::Echo::Auto;
    case config::EchoMode::Off:
        break;
    }
    return detail::Echo::Off;
}

// A profile given for the session wins over the port file's for every unit; a device typed as a
// URL has no port file entry and takes the default.
bool takeSessionProfile(detail::PortTarget& resolved, const LineSettings& line,
                        const SessionOptions& options) {
    if (!options.profile && !detail::isNetworkDevice(line.port))
        return true;
    auto profile =
        config::loadProfile(options.profile.value_or(std::string(config::kDefaultProfileName)));
    if (!profile)
        return detail::fail(ErrorCode::ProfileError, profile.error());
    resolved.profile = std::move(*profile);
    resolved.unitProfiles.clear();
    return true;
}

std::unique_ptr<detail::Exchange> serialExchange(const SerialPort& port) {
    const config::LineOptions& options = port.options();
    std::unique_ptr<detail::Transport> transport;
    if (options.rs485 == config::Rs485Mode::Rts) {
        detail::RtsTiming timing;
        timing.activeHigh = options.rtsActive == config::RtsLevel::High;
        timing.before = std::chrono::microseconds(options.rtsDelayBeforeUs);
        timing.after = std::chrono::microseconds(options.rtsDelayAfterUs);
        timing.character = protocol::lineTiming(port.line()).character;
        transport = std::make_unique<detail::RtsTransport>(port.fd(), port.path(), timing);
    } else {
        transport = std::make_unique<detail::DescriptorTransport>(
            port.fd(), port.path(), detail::DescriptorTransport::Opened::Terminal);
    }
    auto framing = std::make_unique<detail::RtuFraming>(
        *transport, port.line(), detail::RtuOptions{false, echoOf(options.echo)});
    return std::make_unique<detail::Exchange>(std::move(transport), std::move(framing));
}

std::unique_ptr<detail::Exchange> networkExchange(const detail::NetworkTarget& target,
                                                  std::unique_ptr<detail::Transport> transport,
                                                  const config::LineOptions& options) {
    std::unique_ptr<detail::Framing> framing;
    if (target.framing == detail::NetworkTarget::Framing::Mbap)
        framing = std::make_unique<detail::MbapFraming>(*transport);
    else
        framing = std::make_unique<detail::RtuFraming>(
            *transport, protocol::LineSettings{}, detail::RtuOptions{true, echoOf(options.echo)});
    return std::make_unique<detail::Exchange>(std::move(transport), std::move(framing));
}

} // namespace

std::unique_ptr<Session> Session::open(std::string_view connection, const SessionOptions& options) {
    const std::optional<LineSettings> line = parseConnectionString(connection);
    if (!line)
        return nullptr;
    return open(*line, options);
}

std::unique_ptr<Session> Session::open(const LineSettings& line, const SessionOptions& options) {
    std::optional<detail::PortTarget> resolved = detail::portTargetFor(line.port);
    if (!resolved || !takeSessionProfile(*resolved, line, options))
        return nullptr;
    std::unique_ptr<Session> session;
    if (detail::isNetworkDevice(resolved->device)) {
        const auto target = detail::parseNetworkTarget(resolved->device);
        if (!detail::recorded(target))
            return nullptr;
        const auto deadline = detail::Clock::now() + detail::kConnectDeadline;
        std::unique_ptr<detail::Transport> transport;
        if (target->secure) {
            if (!resolved->tls) {
                detail::fail(ErrorCode::InvalidConnectionString,
                             resolved->device + " needs cert, key and ca in the port file");
                return nullptr;
            }
            auto secure = detail::TlsTransport::open(*target, *resolved->tls, deadline);
            if (!detail::recorded(secure))
                return nullptr;
            transport = std::move(*secure);
        } else {
            auto connection = detail::TcpConnection::open(*target, deadline);
            if (!detail::recorded(connection))
                return nullptr;
            transport = std::make_unique<detail::TcpTransport>(*target, std::move(*connection));
        }
        const std::string name(transport->name());
        auto exchange = networkExchange(*target, std::move(transport), resolved->options);
        session.reset(new Session(nullptr, name, std::move(exchange)));
    } else {
        LineSettings serial = line;
        serial.port = resolved->device;
        if (!line.parityNamed && resolved->options.parity)
            serial.parity = *resolved->options.parity;
        if (!line.stopBitsNamed && resolved->options.stopBits)
            serial.stopBits = *resolved->options.stopBits;
        std::unique_ptr<SerialPort> port = SerialPort::open(serial, resolved->options);
        if (!port)
            return nullptr;
        auto exchange = serialExchange(*port);
        const std::string path = port->path();
        session.reset(new Session(std::move(port), path, std::move(exchange)));
    }
    if (resolved->options.responseTimeoutMs)
        session->module_.setResponseMargin(
            std::chrono::milliseconds(*resolved->options.responseTimeoutMs));
    session->module_.setRetries(resolved->options.retries);
    session->module_.setProfiles(std::move(resolved->profile), std::move(resolved->unitProfiles));
    detail::clearError();
    return session;
}

Session::Session(std::unique_ptr<SerialPort> port, std::string device,
                 std::unique_ptr<detail::Exchange> exchange)
    : port_(std::move(port)), device_(std::move(device)), module_(std::move(exchange)) {}

Session::~Session() = default;

} // namespace qelsdk
