// SPDX-License-Identifier: MIT
// The connection string and the port name it carries, as any program may pass them to uart_Open.
#include <qelsdk/ConnectionString.h>
#include <qelsdk/PortDevice.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto line = qelsdk::parseConnectionString(text)) {
        // A parsed port name must either lead somewhere or be refused, never crash.
        (void)qelsdk::devicePathFor(line->port);
        (void)qelsdk::isSupportedBaud(line->baud);
    }
    (void)qelsdk::devicePathFor(text);
    return 0;
}
