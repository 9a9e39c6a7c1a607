// SPDX-License-Identifier: MIT
// Modbus TCP requests taken off a client's byte stream (MBAP header, unit id, PDU), and replies
// and exceptions framed back with the request's transaction id.
#ifndef ZARVELL_GATEWAY_MBAP_STREAM_H
#define ZARVELL_GATEWAY_MBAP_STREAM_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gateway {

struct ClientRequest {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu; // function code and data, 1-253 bytes
};

class MbapStream {
public:
    enum class Next { Incomplete, Request, Broken };

    void append(std::span<const std::uint8_t> bytes);
    // Request: *out is the next whole request. Broken: the stream is not Modbus TCP (*why says
    // how), and nothing more can be taken from it.
    Next next(ClientRequest* out, std::string* why);
    // Bytes of a request that has not yet come whole, or of requests not yet taken.
    bool midRequest() const { return !buffer_.empty(); }
    // Bytes enough for next() to say Request or Broken without more input.
    bool wholeWaiting() const;
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
};

std::vector<std::uint8_t> mbapReply(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> pdu);
std::vector<std::uint8_t> mbapException(std::uint16_t transaction, std::uint8_t unit,
                                        std::uint8_t function, std::uint8_t code);

} // namespace gateway

#endif
