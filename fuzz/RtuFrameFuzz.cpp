// SPDX-License-Identifier: MIT
// The RTU frame classifier on its own, without a line: any bytes, as a frame that ended, must end
// in a reply that lies inside them or in a finding, and the wait for the rest of a frame in a
// zero wait, a frame gap or a wait for more.
//
// Input: byte 0 the unit, byte 1 the function of the request; the rest is the frame.
#include "RtuFrameDecoder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    using namespace qelsdk::detail;
    const std::uint8_t unit = data[0];
    const std::uint8_t function = data[1];
    const std::span<const std::uint8_t> frame(data + 2, size - 2);
    const FrameVerdict verdict = classifyRtuFrame(frame, unit);
    if (verdict.reply && (verdict.length < kRtuOverhead ||
                          verdict.offset + verdict.length + verdict.trailing != frame.size()))
        std::abort();
    if (!verdict.reply && (verdict.finding.rank < 1 || verdict.finding.head.empty()))
        std::abort();
    const std::chrono::nanoseconds gap{1750000};
    if (const auto silence = rtuSilenceToEnd(frame, unit, function, gap);
        silence && *silence != gap && *silence != std::chrono::nanoseconds::zero())
        std::abort();
    return 0;
}
