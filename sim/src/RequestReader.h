// SPDX-License-Identifier: MIT
// Takes Modbus RTU requests off the line as a module does: a frame ends after a silence (or as
// soon as its header says it is whole and its CRC holds), and is then judged by what it holds, so
// that a header promising more than came (a byte count of 200 on a short write) cannot swallow the
// frames after it.
#ifndef DIOSIM_REQUEST_READER_H
#define DIOSIM_REQUEST_READER_H

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <protocol/FunctionCodes.h>

namespace zarvell::sim {

class RequestReader {
public:
    // silence: how long the line stays quiet after a frame's last byte before the bytes so far
    // count as a whole frame (3.5 characters on a line). units: those it answers for, several on
    // a shared line.
    RequestReader(int fd, std::chrono::nanoseconds silence, std::vector<int> units);

    enum class Outcome { Request, OtherUnit, Bad };
    struct Result {
        Outcome outcome;
        std::span<const std::uint8_t> frame; // Request: the whole frame, CRC included
        std::uint8_t unit = 0;               // OtherUnit: whom it was for
        int error = 0;                       // Bad: errno when the read failed, else 0
        std::string why;                     // Bad: what the frame was instead
    };
    // Reads one frame; call when the line has bytes to read.
    Result read();

private:
    Result judge(std::size_t size) const;
    Result request(std::span<const std::uint8_t> frame) const;
    bool serves(int unit) const;

    int fd_;
    std::chrono::nanoseconds silence_;
    std::vector<int> units_;
    std::array<std::uint8_t, protocol::kMaxRtuFrame> buffer_{};
};

// The whole request frame's length as its header tells it, from the unit id on: nullopt while too
// few bytes have come to tell, or for a function this module does not know the length of.
std::optional<std::size_t> requestFrameLength(std::span<const std::uint8_t> frame);

} // namespace zarvell::sim

#endif
