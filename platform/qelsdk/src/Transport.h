// SPDX-License-Identifier: MIT
// A byte stream to a module whose every read and write ends by a deadline. The exchange above it
// knows nothing of what carries the bytes: a serial terminal, one that raises RTS while it sends,
// or a TCP socket to a gateway or device server.
#ifndef QELSDK_TRANSPORT_H
#define QELSDK_TRANSPORT_H

#include "ErrorRecord.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qelsdk::detail {

using Clock = std::chrono::steady_clock;

struct IoResult {
    std::size_t bytes = 0; // read or written
    int error = 0;         // errno of a failure; 0 when the time simply ran out
    bool failed() const { return error != 0; }
};

class Transport {
public:
    virtual ~Transport() = default;

    // The path or HOST:PORT, as reasons name it.
    virtual std::string_view name() const = 0;
    // Writes all of bytes unless the deadline passes or the device fails first.
    virtual IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) = 0;
    // Waits until at least one byte has come or until passes, then takes what is there.
    virtual IoResult read(std::span<std::uint8_t> into, Clock::time_point until) = 0;
    // Drops what has come and not been read; returns how many bytes that was.
    virtual std::size_t discardInput() = 0;
    // A TCP connection to a gateway rather than a line: its failures are said in its terms.
    virtual bool network() const { return false; }
    // A connection whose stream may be out of step is closed, to be made again by connect().
    virtual void dropConnection() {}
    // At the start of a call: a dropped connection is made again by the deadline; a line that
    // is not a connection is ready as it is.
    virtual Status connect(const Where& /*where*/, Clock::time_point /*deadline*/) { return {}; }
    // A failed exchange of function said in the transport's terms, where it knows more (a TLS
    // alert, the rights of its certificate's role); as it is otherwise.
    virtual Error explain(const Where& /*where*/, Error error, std::uint8_t /*function*/) {
        return error;
    }
};

// Over a descriptor that poll() can watch: a serial terminal, a socket. The descriptor stays the
// owner's; it is switched to non-blocking so that no call can outlast its deadline.
class DescriptorTransport final : public Transport {
public:
    // What the caller opened itself and knows to be non-blocking: nothing to ask the kernel.
    enum class Opened { Terminal, Socket };

    // Any descriptor: made non-blocking, and asked whether it is a socket.
    DescriptorTransport(int fd, std::string name);
    DescriptorTransport(int fd, std::string name, Opened opened);

    std::string_view name() const override { return name_; }
    IoResult write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    IoResult read(std::span<std::uint8_t> into, Clock::time_point until) override;
    std::size_t discardInput() override;
    bool network() const override { return socket_; }

private:
    int fd_;
    std::string name_;
    bool socket_ = false; // sent to with send(MSG_NOSIGNAL): a reset must not raise SIGPIPE
};

} // namespace qelsdk::detail

#endif
