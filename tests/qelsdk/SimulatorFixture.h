// SPDX-License-Identifier: MIT
// A simulated module on a pseudo-terminal, started for one test, and a port open on it.
#ifndef QELSDK_TESTS_SIMULATOR_FIXTURE_H
#define QELSDK_TESTS_SIMULATOR_FIXTURE_H

#include <diosim/Simulator.h>

#include <QELSDK.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qelsdk::test {

inline constexpr std::int32_t kModule = MODULE_ADDRESS_FLAG | 1;

inline zarvell::sim::Config fixedInputs32() {
    zarvell::sim::Config config;
    config.baud = 115200;
    config.diChannels = 32;
    config.doChannels = 32;
    config.inputs = zarvell::sim::InputMode::Fixed;
    return config;
}

class SimulatorTest : public ::testing::Test {
protected:
    void startModule(const zarvell::sim::Config& config = fixedInputs32()) {
        sim_ = std::make_unique<zarvell::sim::Simulator>(config);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        connection_ = sim_->devicePath() + "," + std::to_string(config.baud);
        port_ = uart_Open(connection_.c_str());
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        uart_Close(port_);
        if (sim_)
            sim_->stop();
    }

    std::unique_ptr<zarvell::sim::Simulator> sim_;
    std::string connection_;
    int32_t port_ = -1;
};

} // namespace qelsdk::test

#endif
