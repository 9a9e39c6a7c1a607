// SPDX-License-Identifier: MIT
// Modbus TCP framing: each request and reply is an MBAP header (transaction id, protocol id 0,
// length of what follows) and then the unit id and the PDU. A stream whose header is not one
// cannot be resynchronised: the connection is given up.
#ifndef DIOSIM_MBAP_FRAMES_H
#define DIOSIM_MBAP_FRAMES_H

#include <cstdint>
#include <span>
#include <vector>

namespace diosim {

struct MbapRequest {
    std::uint16_t transaction = 0;
    std::vector<std::uint8_t> unitAndPdu;
};

class MbapReader {
public:
    void append(std::span<const std::uint8_t> bytes);

    enum class Next { Request, Incomplete, Broken };
    Next next(MbapRequest* request);
    bool midFrame() const { return !pending_.empty(); }

private:
    std::vector<std::uint8_t> pending_;
};

std::vector<std::uint8_t> mbapFrame(std::uint16_t transaction,
                                    std::span<const std::uint8_t> unitAndPdu);

inline constexpr std::size_t kMbapHeader = 6; // before the unit id

} // namespace diosim

#endif
