// SPDX-License-Identifier: MIT
// A TCP connection to a gateway or device server as a transport that can be made again: after a
// reply that did not parse the stream may be out of step with its frames, and reading on would
// fail the calls that follow; the connection is dropped instead and made again at the next call.
#ifndef QELSDK_TCP_TRANSPORT_H
#define QELSDK_TCP_TRANSPORT_H

#include "NetworkTarget.h"
#include "TcpConnection.h"
#include "Transport.h"

#include <memory>
#include <optional>

namespace qelsdk::detail {

class TcpTransport final : public Transport {
public:
    TcpTransport(NetworkTarget target, std::unique_ptr<TcpConnection> connection);

    std::string_view name() const override { return name_; }
    IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    IoResult read(std::span<std::uint8_t> into, Clock::time_point until) override;
    std::size_t discardInput() override;
    bool network() const override { return true; }
    void dropConnection() override;
    Status connect(const Where& where, Clock::time_point deadline) override;

private:
    NetworkTarget target_;
    std::string name_;
    std::unique_ptr<TcpConnection> connection_;
    std::optional<DescriptorTransport> stream_; // over connection_, while there is one
};

} // namespace qelsdk::detail

#endif
