// SPDX-License-Identifier: MIT
// The channel edges between two readings of a module. Values show the edges that lasted until a
// poll; with captured latches (read, then cleared, at every poll) a channel whose value did not
// change but whose low and high latch are both set went through a pulse (or a dip) between the
// polls, which is given as its two edges.
#ifndef ZARVELL_BRIDGE_EDGES_H
#define ZARVELL_BRIDGE_EDGES_H

#include <modulevalues/ModuleReading.h>

#include <vector>

namespace zarvell::bridge {

enum class EdgeBlock { Di, Do };

struct Edge {
    EdgeBlock block = EdgeBlock::Di;
    int channel = 0;
    bool rising = false;
    bool pulse = false; // seen only in the latches

    bool operator==(const Edge&) const = default;
};

// Whether `after` is a new state to publish. A module whose latches the bridge captures has them
// cleared after every poll, so the poll after a change reads the same values with the latches
// empty: that is not a change of the module, and its retained state is not published twice.
bool stateChanged(const modulevalues::ModuleReading& before,
                  const modulevalues::ModuleReading& after, bool latchesCaptured);

// latchesCaptured: the latches of `after` hold what happened since the clear after `before`.
std::vector<Edge> edgesBetween(const modulevalues::ModuleReading& before,
                               const modulevalues::ModuleReading& after, int totalDi, int totalDo,
                               bool latchesCaptured);

} // namespace zarvell::bridge

#endif
