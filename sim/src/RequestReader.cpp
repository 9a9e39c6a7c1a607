#include "RequestReader.h"

#include <cerrno>

namespace diosim {

RequestReader::RequestReader(int fd, const std::string& device, const LineSettings& line, int unit)
    : fd_(fd), device_(device), line_(line), unit_(unit) {
    open();
}

RequestReader::~RequestReader() {
    if (ctx_ != nullptr) {
        modbus_free(ctx_); // leaves the descriptor open: it is not ours
    }
}

void RequestReader::open() {
    if (ctx_ != nullptr) {
        modbus_free(ctx_);
    }
    ctx_ =
        modbus_new_rtu(device_.c_str(), line_.baud, line_.parity, line_.dataBits, line_.stopBits);
    if (ctx_ == nullptr) {
        return;
    }
    // Never connected: it reads our own descriptor, and modbus_close would restore settings
    // and close it.
    modbus_set_socket(ctx_, fd_);
    modbus_set_slave(ctx_, unit_);
    modbus_set_error_recovery(ctx_, MODBUS_ERROR_RECOVERY_NONE);
}

RequestReader::Result RequestReader::read() {
    const int n = modbus_receive(ctx_, buffer_.data());
    if (n < 0) {
        return {Outcome::Bad, {}, 0, errno};
    }
    if (n == 0) {
        // libmodbus would now take the next frame as the other unit's reply, as on a shared bus.
        // Here nobody else answers, so the next frame is a request: start afresh.
        open();
        return {Outcome::OtherUnit, {}, buffer_[0], 0};
    }
    return {Outcome::Request,
            std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)), 0, 0};
}

} // namespace diosim
