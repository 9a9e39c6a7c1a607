// SPDX-License-Identifier: MIT
// A module's blocks read and written where its profile puts them: bits or packed registers, a
// latch pair in one spanning request where the profile allows it and the module has not refused
// one, DO written with 15 or 16, the latches cleared with 05 or 06.
#ifndef QELSDK_PROFILE_IO_H
#define QELSDK_PROFILE_IO_H

#include "Exchange.h"
#include "qelsdk/config/Profile.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace qelsdk::detail {

class ProfileIo {
public:
    explicit ProfileIo(Exchange& exchange);

    void setProfiles(config::Profile forAll, std::map<int, config::Profile> perUnit);
    const config::Profile& profileFor(int unit) const;

    // A block's channels masked to total; 0 without traffic when total is 0. A block the profile
    // does not have fails when it is needed, naming the block and the profile.
    Outcome<std::uint32_t> read(int unit, config::Block block, int total);
    // Two blocks at once, as a latch read takes its DI and DO blocks.
    Outcome<std::pair<std::uint32_t, std::uint32_t>>
    readPair(int unit, config::Block first, int firstTotal, config::Block second, int secondTotal);
    Status writeDo(int unit, int total, std::uint32_t value);
    Status clearLatches(int unit);

private:
    Error missing(int unit, config::Block block) const;
    Outcome<std::uint32_t> readPlace(int unit, const config::BlockPlace& place, int total);

    Exchange& exchange_;
    config::Profile forAll_;
    std::map<int, config::Profile> perUnit_;
    // Units that answered a spanning read with exception 2: one request per block from then on.
    std::set<int> noSpans_;
};

} // namespace qelsdk::detail

#endif
