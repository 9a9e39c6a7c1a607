// A digital I/O module on an open line: the register map turned into Modbus requests, the replies
// checked and shaped into channel values, each exchange bounded by a deadline from the line.
//
// Addresses are as the panel passes them: MODULE_ADDRESS_FLAG | unit id (1-247). Channel totals
// are 0-32; bit i of a value is channel i, bits at or above the total are 0 when read and ignored
// when written. Every call fails (false / nullopt, reason in lastError()) on bad arguments before
// any traffic, and on any fault of the reply.
#ifndef QELSDK_MODULE_H
#define QELSDK_MODULE_H

#include "qelsdk/Export.h"
#include "qelsdk/LineSettings.h"
#include "qelsdk/RegisterMap.h"
#include "qelsdk/WireTiming.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qelsdk {

namespace detail {
class Exchange;
}

struct DioValues {
    std::uint32_t di = 0;
    std::uint32_t dout = 0;
};

class QELSDK_CORE_API Module {
public:
    // Talks Modbus RTU over fd, which stays the caller's (any descriptor a byte stream runs on: a
    // terminal, or a socket in tests) and is made non-blocking. line gives the character timing;
    // its port names the device in reasons.
    Module(int fd, const LineSettings& line);
    // Over an exchange the library has set up (Session does).
    explicit Module(std::unique_ptr<detail::Exchange> exchange);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // How long the module may take to think before its reply starts, on top of the wire time.
    // nullopt: the default (100 ms, the whole exchange capped at 500 ms).
    void setResponseMargin(std::optional<Micros> margin);

    std::optional<DioValues> readDio(std::int32_t address, int totalDi, int totalDo);
    // latchType QEL_LATCH_LOW (0) or QEL_LATCH_HIGH (1); any other is refused.
    std::optional<DioValues> readLatches(std::int32_t address, int totalDi, int totalDo,
                                         int latchType);
    bool clearLatches(std::int32_t address);
    bool writeDo(std::int32_t address, int totalDo, std::uint32_t value);

    // The unit id of a panel address, or nullopt when the flag is missing, another bit is set or
    // the unit is outside 1-247.
    static std::optional<int> unitFromAddress(std::int32_t address);

private:
    // One block's channels, masked to the total; 0 without traffic when the total is 0.
    std::optional<std::uint32_t> readBlock(int unit, map::Block block, int total);

    std::unique_ptr<detail::Exchange> exchange_;
};

} // namespace qelsdk

#endif
