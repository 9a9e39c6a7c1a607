// SPDX-License-Identifier: MIT
// Writing one traced frame (or event) to standard error, with a timestamp and a direction, when
// the log level is Frames.
#ifndef QELSDK_FRAME_TRACE_H
#define QELSDK_FRAME_TRACE_H

#include <cstdint>
#include <span>
#include <string_view>

namespace qelsdk::detail {

bool framesTraced();
void traceFrame(std::string_view direction, std::span<const std::uint8_t> bytes,
                std::string_view note = {});

} // namespace qelsdk::detail

#endif
