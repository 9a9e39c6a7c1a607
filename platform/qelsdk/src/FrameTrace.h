// Writing one traced frame (or event) to standard error, with a timestamp and a direction.
#ifndef QELSDK_FRAME_TRACE_H
#define QELSDK_FRAME_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qelsdk::detail {

void traceFrame(std::string_view direction, const std::uint8_t* bytes, std::size_t size,
                std::string_view note = {});

} // namespace qelsdk::detail

#endif
