// SPDX-License-Identifier: MIT
// A simulated module on a pseudo-terminal for one test, and the tool's arguments to reach it.
#ifndef ZARVELL_IO_TESTS_SIMULATED_LINE_H
#define ZARVELL_IO_TESTS_SIMULATED_LINE_H

#include <diosim/Simulator.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zarvell::io::test {

inline constexpr int kLineBaud = 115200;

class SimulatedLine : public ::testing::Test {
protected:
    // profile: the map it serves, from the source tree's profiles; empty: the built-in one.
    void startModule(int unit = 1, const std::string& profile = {}) {
        setenv("QELSDK_PROFILE_DIR", ZARVELL_PROFILES_DIR, 1);
        zarvell::sim::Config config;
        config.unit = unit;
        config.profile = profile;
        config.baud = kLineBaud;
        config.diChannels = 32;
        config.doChannels = 32;
        config.inputs = zarvell::sim::InputMode::Fixed;
        sim_ = std::make_unique<zarvell::sim::Simulator>(config);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }
    void TearDown() override {
        if (sim_)
            sim_->stop();
    }

    // The options that reach the module, to go before the command.
    std::vector<std::string> lineArgs() const {
        return {"--port", sim_->devicePath(), "--baud", std::to_string(kLineBaud)};
    }
    std::vector<std::string> withLine(const std::vector<std::string>& command) const {
        std::vector<std::string> args = lineArgs();
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    std::unique_ptr<zarvell::sim::Simulator> sim_;
};

} // namespace zarvell::io::test

#endif
