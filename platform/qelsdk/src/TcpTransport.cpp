// SPDX-License-Identifier: MIT
#include "TcpTransport.h"

#include <cerrno>

namespace qelsdk::detail {

TcpTransport::TcpTransport(NetworkTarget target, std::unique_ptr<TcpConnection> connection)
    : target_(std::move(target)), name_(connection->name()), connection_(std::move(connection)) {
    stream_.emplace(connection_->fd(), name_, DescriptorTransport::Opened::Socket);
}

IoResult TcpTransport::write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    if (!stream_)
        return {0, ENOTCONN};
    return stream_->write(bytes, deadline);
}

IoResult TcpTransport::read(std::span<std::uint8_t> into, Clock::time_point until) {
    if (!stream_)
        return {0, ENOTCONN};
    return stream_->read(into, until);
}

std::size_t TcpTransport::discardInput() {
    return stream_ ? stream_->discardInput() : 0;
}

void TcpTransport::dropConnection() {
    stream_.reset();
    connection_.reset();
}

Status TcpTransport::connect(const Where&, Clock::time_point deadline) {
    if (connection_)
        return {};
    auto connection = TcpConnection::open(target_, deadline);
    if (!connection)
        return connection.failure();
    connection_ = std::move(*connection);
    stream_.emplace(connection_->fd(), name_, DescriptorTransport::Opened::Socket);
    return {};
}

} // namespace qelsdk::detail
