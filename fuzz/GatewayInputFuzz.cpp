// SPDX-License-Identifier: MIT
// What a client of zarvell-gateway may send: the first byte says where the bytes are cut into
// reads (as they may come off a socket), the rest goes to the Modbus TCP stream until it is
// broken; the same bytes are also taken as a request to the metrics page.
#include "MetricsHttp.h"

#include <protocol/Mbap.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t chunk = std::size_t{data[0]} % 16 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    protocol::mbap::Reader stream;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        stream.append(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        protocol::mbap::Frame request;
        std::string why;
        for (;;) {
            const auto next = stream.next(&request, &why);
            if (next == protocol::mbap::Reader::Next::Broken)
                return 0;
            if (next == protocol::mbap::Reader::Next::Incomplete)
                break;
            if (request.pdu.empty() || request.pdu.size() > 253)
                __builtin_trap();
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    (void)zarvell::gateway::httpResponse(text, [] { return std::string("metric 1\n"); });
    return 0;
}
