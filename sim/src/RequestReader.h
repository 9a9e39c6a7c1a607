// SPDX-License-Identifier: MIT
// Takes Modbus RTU requests off the line with libmodbus: it finds where a frame ends from its
// function code, filters on the unit id and checks the CRC.
#ifndef DIOSIM_REQUEST_READER_H
#define DIOSIM_REQUEST_READER_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <modbus/modbus.h>

#include "PseudoTerminal.h"

namespace diosim {

class RequestReader {
public:
    // units: those it answers for, several on a shared line; the first is libmodbus's own.
    RequestReader(int fd, const std::string& device, const LineSettings& line,
                  std::vector<int> units);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    bool ready() const { return ctx_ != nullptr; }

    enum class Outcome { Request, OtherUnit, Bad };
    struct Result {
        Outcome outcome;
        std::span<const std::uint8_t> frame; // Request: the whole frame, CRC included
        std::uint8_t unit = 0;               // OtherUnit: whom it was for
        int error = 0;                       // Bad: why (errno or libmodbus code)
    };
    // Reads one frame; call when the line has bytes to read.
    Result read();

private:
    void open();
    std::optional<std::span<const std::uint8_t>> wholeBurst(std::size_t arrived);
    bool serves(int unit) const;
    std::optional<std::span<const std::uint8_t>> requestForAnotherOfOurs() const;
    void discardPending();

    int fd_;
    std::string device_;
    LineSettings line_;
    std::vector<int> units_;
    modbus_t* ctx_ = nullptr;
    std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> buffer_{};
};

} // namespace diosim

#endif
