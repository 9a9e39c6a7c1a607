// SPDX-License-Identifier: MIT
// Simulated modules on one line, as on an RS-485 bus: every byte the library sends reaches each
// of them, and what any of them answers comes back. Each simulator answers only its own unit, so
// the others stay silent, as modules on a bus do.
#ifndef CONFIG_TESTS_SHARED_LINE_H
#define CONFIG_TESTS_SHARED_LINE_H

#include "PseudoTerminal.h"

#include <diosim/Simulator.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qelsdk::config::test {

class SharedLine {
public:
    // Starts the simulators and the relay; the library opens path().
    explicit SharedLine(const std::vector<zarvell::sim::Config>& modules);
    ~SharedLine();
    SharedLine(const SharedLine&) = delete;
    SharedLine& operator=(const SharedLine&) = delete;

    const std::string& path() const { return line_.path(); }
    zarvell::sim::Simulator& module(std::size_t index) { return *modules_[index]; }

private:
    void relay();

    qelsdk::test::PseudoTerminal line_;
    std::vector<std::unique_ptr<zarvell::sim::Simulator>> modules_;
    int lineHold_ = -1;          // keeps the line's terminal open, so its master never hangs up
    std::vector<int> moduleFds_; // the relay's own opening of each simulator's terminal
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace qelsdk::config::test

#endif
